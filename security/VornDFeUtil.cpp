#include "security/VornDFeUtil.h"

#include "dfe/VornDFeException.h"
#include "platform/StrUtils.h"

namespace {

constexpr const char* kDSigNamespace = "\"http://www.w3.org/2000/09/xmldsig#\"";
constexpr const char* kC14N = "\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"";
constexpr const char* kRsaSha1 = "\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"";
constexpr const char* kEnveloped = "\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"";
constexpr const char* kSha1 = "\"http://www.w3.org/2000/09/xmldsig#sha1\"";

AnsiString ElementoAlgoritmo(const char* Elemento, const char* Algoritmo) {
    return AnsiString("<") + Elemento + " Algorithm=" + Algoritmo + " />";
}

}  // namespace

AnsiString MontarModeloAssinatura(const AnsiString& IdReferencia, bool ComX509Data,
                                  const AnsiString& IdSignature) {
    AnsiString Modelo = AnsiString("<Signature xmlns=") + kDSigNamespace + IdSignature + ">";
    Modelo += "<SignedInfo>";
    Modelo += ElementoAlgoritmo("CanonicalizationMethod", kC14N);
    Modelo += ElementoAlgoritmo("SignatureMethod", kRsaSha1);
    Modelo += "<Reference URI=\"";
    if (!IdReferencia.empty()) {
        Modelo += "#" + IdReferencia;
    }
    Modelo += "\">";
    Modelo += "<Transforms>";
    Modelo += ElementoAlgoritmo("Transform", kEnveloped);
    Modelo += ElementoAlgoritmo("Transform", kC14N);
    Modelo += "</Transforms>";
    Modelo += ElementoAlgoritmo("DigestMethod", kSha1);
    Modelo += "<DigestValue></DigestValue>";
    Modelo += "</Reference>";
    Modelo += "</SignedInfo>";
    Modelo += "<SignatureValue></SignatureValue>";
    Modelo += "<KeyInfo>";
    if (ComX509Data) {
        Modelo += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    }
    Modelo += "</KeyInfo>";
    Modelo += "</Signature>";
    return Modelo;
}

AnsiString ExtrairIdReferencia(const AnsiString& ConteudoXML) {
    const auto PosId = ConteudoXML.find("Id=", 5);
    if (PosId == AnsiString::npos) {
        return "";
    }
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
    return LowerCase(ConteudoXML).find("<signature") != AnsiString::npos;
}
