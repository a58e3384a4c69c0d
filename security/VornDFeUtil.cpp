/*
 * Builds the unsigned XML signature and reads from the document the Id that its reference points
 * to.
 */
#include "security/VornDFeUtil.h"

#include "documents/VornDFeException.h"
#include "documents/dcxConsts.h"
#include "platform/StrUtils.h"

namespace {

AnsiString ElementoAlgoritmo(const char* Elemento, const char* Algoritmo) {
    return AnsiString("<") + Elemento + " Algorithm=\"" + Algoritmo + "\" />";
}

}  // namespace

AnsiString MontarModeloAssinatura(const AnsiString& IdReferencia, bool ComX509Data,
                                  const AnsiString& IdSignature) {
    AnsiString Modelo = AnsiString("<Signature xmlns=\"") + DSIG_NAME_SPACE + "\"" + IdSignature + ">";
    Modelo += "<SignedInfo>";
    Modelo += ElementoAlgoritmo("CanonicalizationMethod", DSIG_C14N);
    Modelo += ElementoAlgoritmo("SignatureMethod", DSIG_RSA_SHA1);
    Modelo += "<Reference URI=\"";
    // An empty Id leaves URI="", which in XML-DSig means the whole document; "N1" gives URI="#N1".
    if (!IdReferencia.empty()) {
        Modelo += "#" + IdReferencia;
    }
    Modelo += "\">";
    Modelo += "<Transforms>";
    Modelo += ElementoAlgoritmo("Transform", DSIG_ENVELOPED_SIGNATURE);
    Modelo += ElementoAlgoritmo("Transform", DSIG_C14N);
    Modelo += "</Transforms>";
    Modelo += ElementoAlgoritmo("DigestMethod", DSIG_SHA1);
    // The digest and signature values stay empty for the signer to fill in.
    Modelo += "<DigestValue></DigestValue>";
    Modelo += "</Reference>";
    Modelo += "</SignedInfo>";
    Modelo += "<SignatureValue></SignatureValue>";
    Modelo += "<KeyInfo>";
    // Without this part KeyInfo starts empty, and NormalizarXMLAssinado can still put a
    // certificate into it after signing.
    if (ComX509Data) {
        Modelo += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    }
    Modelo += "</KeyInfo>";
    Modelo += "</Signature>";
    return Modelo;
}

AnsiString ExtrairIdReferencia(const AnsiString& ConteudoXML) {
    // No Id is a valid case and gives an empty result, while an Id without its quotes raises an
    // exception.
    const auto PosId = ConteudoXML.find("Id=", 5);
    if (PosId == AnsiString::npos) {
        return "";
    }
    // For Id="N1" at position 10 the quotes are found at 13 and 16, so 2 characters from 14 give
    // N1. Single quotes are not recognised.
    const auto AspaInicial = ConteudoXML.find('"', PosId + 2);
    if (AspaInicial == AnsiString::npos) {
        throw EVornDFeException(A("Não encontrei inicio do URI: aspas inicial"));
    }
    const auto AspaFinal = ConteudoXML.find('"', AspaInicial + 1);
    if (AspaFinal == AnsiString::npos) {
        throw EVornDFeException(A("Não encontrei inicio do URI: aspas final"));
    }
    return ConteudoXML.substr(AspaInicial + 1, AspaFinal - AspaInicial - 1);
}

bool ContemAssinatura(const AnsiString& ConteudoXML) {
    // The search runs on a lower-cased copy, so the letter case of the tag does not matter.
    return LowerCase(ConteudoXML).find("<signature") != AnsiString::npos;
}
