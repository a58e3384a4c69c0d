#pragma once

#include <string>

#include "platform/Text.h"
#include "security/VornDFeXsXmlSec.h"

// The xmlsec1 signature back-end with the test PKI's company certificate, which puts a declaration of
// the test's choosing in front of what it signs, as some signers do.
class TXmlSecTestSigner : public TDFeSSLXmlSignXmlSec {
public:
    using TDFeSSLXmlSignXmlSec::TDFeSSLXmlSignXmlSec;

    // Puts the OpenSSL certificate back-end with the company certificate, and this signer, in place.
    static TXmlSecTestSigner& Instalar(TDFeSSL& ADFeSSL);

    AnsiString ClassName() const override { return "TXmlSecTestSigner"; }

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override;

    AnsiString Declaracao = "<?xml version=\"1.0\"?>";
};

namespace testsupport {

// Runs the xmlsec1 command-line tool with the arguments; `Saida` gets what it printed.
bool Xmlsec1(const std::string& Argumentos, std::string& Saida);
// Verifies every signature of the UTF-8 document with the xmlsec1 tool against the test PKI's chain;
// `IdElemento` is the namespace and name of the element whose Id the references point at.
bool VerificadoPeloXmlsec1(const std::string& DocumentoUTF8, const std::string& IdElemento,
                           std::string& Saida);

}  // namespace testsupport
