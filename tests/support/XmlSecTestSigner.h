#pragma once

#include <string>

#include "platform/Text.h"
#include "security/VornDFeSSL.h"

namespace testsupport {

// A key pair and a self-signed certificate made once per test process, in PEM.
struct TestKeyPair {
    std::string KeyPem;
    std::string CertPem;
    std::string CertBase64;  // the DER certificate in Base64, as X509Certificate holds it
};
const TestKeyPair& TestSigningKey();

}  // namespace testsupport

// Signature back-end for tests: the facade's template signed by libxmlsec1 with the test key, and
// schema validation by libxml2, so the services run their real signing and checking steps.
class TXmlSecTestSigner : public TDFeSSLXmlSignClass {
public:
    explicit TXmlSecTestSigner(TDFeSSL& ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL) {}

    // Creates a signer for the facade and puts it in place of the current signature back-end.
    static TXmlSecTestSigner& Instalar(TDFeSSL& ADFeSSL);

    AnsiString ClassName() const override { return "TXmlSecTestSigner"; }

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override;
    bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) override;

    // Put in front of every signed text, to see what the service does with a signer's declaration.
    AnsiString Declaracao = "<?xml version=\"1.0\"?>";
};

namespace testsupport {

// Verifies every signature of the UTF-8 document with the xmlsec1 command-line tool, trusting the
// test key's certificate; `Saida` gets what the tool printed.
bool VerificadoPeloXmlsec1(const std::string& DocumentoUTF8, const std::string& IdElemento,
                           std::string& Saida);

}  // namespace testsupport
