#pragma once

#include "platform/Text.h"

// Namespace of every NF-e document, as declared by the authority's published schemas.
inline constexpr char NAME_SPACE[] = "http://www.portalfiscal.inf.br/nfe";

// The declaration of a UTF-8 document, as the authority writes it.
inline constexpr char DECLARACAO_UTF8[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// W3C XML-DSig namespace and the algorithm identifiers the NF-e signatures use.
inline constexpr char DSIG_NAME_SPACE[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char DSIG_C14N[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr char DSIG_RSA_SHA1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr char DSIG_ENVELOPED_SIGNATURE[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr char DSIG_SHA1[] = "http://www.w3.org/2000/09/xmldsig#sha1";

// Start-tag text of a request element in the NF-e namespace: name, xmlns and versao, in this order.
inline AnsiString TagComNameSpace(const AnsiString& nome, const AnsiString& versao) {
    return nome + " xmlns=\"" + NAME_SPACE + "\" versao=\"" + versao + "\"";
}
