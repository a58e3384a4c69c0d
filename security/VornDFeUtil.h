#pragma once

#include "platform/Text.h"

// The enveloped XML-DSig skeleton (C14N 1.0, RSA-SHA1, SHA-1) that a signer completes. IdReferencia is
// the referenced Id without "#"; IdSignature goes verbatim into the Signature start tag.
AnsiString MontarModeloAssinatura(const AnsiString& IdReferencia, bool ComX509Data,
                                  const AnsiString& IdSignature);

// The value of the first attribute named "...Id" from the sixth character on; empty when there is none.
AnsiString ExtrairIdReferencia(const AnsiString& ConteudoXML);

// True when the text holds an unprefixed Signature element (or any element whose name starts so).
bool ContemAssinatura(const AnsiString& ConteudoXML);
