/*
 * Makes the facade sign with the test company's certificate through a signer that prefixes a
 * chosen XML declaration, and checks signatures independently by running the xmlsec1 program.
 * VerificadoPeloXmlsec1 writes the document to a temporary file and leaves the run and the
 * captured output to Xmlsec1.
 */
#include "support/XmlSecTestSigner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "support/TestPki.h"

TXmlSecTestSigner& TXmlSecTestSigner::Instalar(TDFeSSL& ADFeSSL) {
    ADFeSSL.SetSSLCryptLib(cryOpenSSL);
    ADFeSSL.SetArquivoPFX(testsupport::TestPkiFile("company.p12").string());
    ADFeSSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
    auto Signer = std::make_unique<TXmlSecTestSigner>(ADFeSSL);
    auto& Ref = *Signer;
    ADFeSSL.SetSSLXmlSignClass(std::move(Signer));
    return Ref;
}

AnsiString TXmlSecTestSigner::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                                      const AnsiString& infElement, const AnsiString& SignatureNode,
                                      const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) {
    // The declaration is added after signing, so it is no part of the signed content; an empty
    // Declaracao leaves the base class's result as it is.
    return Declaracao + TDFeSSLXmlSignXmlSec::Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                      SelectionNamespaces, IdSignature);
}

namespace testsupport {

// The arguments pass through a shell, so callers must quote paths themselves. Error output is
// merged into the pipe, since popen captures standard output only. False means that the process
// could not be started or ended with a non-zero status.
bool Xmlsec1(const std::string& Argumentos, std::string& Saida) {
    Saida.clear();
    FILE* Processo = ::popen(("xmlsec1 " + Argumentos + " 2>&1").c_str(), "r");
    if (!Processo)
        return false;
    char Buffer[512];
    while (std::fgets(Buffer, sizeof Buffer, Processo))
        Saida += Buffer;
    return ::pclose(Processo) == 0;
}

bool VerificadoPeloXmlsec1(const std::string& DocumentoUTF8, const std::string& IdElemento,
                           std::string& Saida) {
    namespace fs = std::filesystem;
    const fs::path Documento =
        fs::temp_directory_path() / ("vorn-xmlsec1-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is closed at the end of this statement, so the file is fully written
    // before xmlsec1 reads it.
    std::ofstream(Documento, std::ios::binary) << DocumentoUTF8;
    // Without a DTD the parser does not know that Id is an identifier; --id-attr tells it, so that
    // a reference such as "#ID..." finds its element.
    const bool Verificado =
        Xmlsec1("--verify --enabled-reference-uris same-doc --id-attr:Id '" + IdElemento +
                    "' --trusted-pem '" + TestPkiFile("root-ca.pem").string() + "' --untrusted-pem '" +
                    TestPkiFile("intermediate-ca.pem").string() + "' '" + Documento.string() + "'",
                Saida);
    fs::remove(Documento);
    return Verificado;
}

}  // namespace testsupport
