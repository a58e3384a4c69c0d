#include "support/XmlSecTestSigner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include "documents/VornUtil.h"
#include "support/SchemaValidation.h"

namespace testsupport {
namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
    void operator()(xmlSecDSigCtx* p) const { xmlSecDSigCtxDestroy(p); }
    void operator()(xmlSecKey* p) const { xmlSecKeyDestroy(p); }
    void operator()(xmlChar* p) const { xmlFree(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Free>;

void Exigir(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test signer: ") + what);
}

std::string TextoDoBio(BIO* bio) {
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio, &dados);
    return std::string(dados, static_cast<std::size_t>(tamanho));
}

TestKeyPair GerarPar() {
    Ptr<EVP_PKEY> chave(EVP_RSA_gen(2048));
    Exigir(chave != nullptr, "key generation");
    Ptr<X509> cert(X509_new());
    Exigir(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_NAME* nome = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("EMPRESA DE TESTE:12345678000195"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), nome);
    X509_set_pubkey(cert.get(), chave.get());
    Exigir(X509_sign(cert.get(), chave.get(), EVP_sha256()) > 0, "certificate signature");

    TestKeyPair par;
    Ptr<BIO> bioChave(BIO_new(BIO_s_mem()));
    Exigir(PEM_write_bio_PrivateKey(bioChave.get(), chave.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
           "key PEM");
    par.KeyPem = TextoDoBio(bioChave.get());
    Ptr<BIO> bioCert(BIO_new(BIO_s_mem()));
    Exigir(PEM_write_bio_X509(bioCert.get(), cert.get()) == 1, "certificate PEM");
    par.CertPem = TextoDoBio(bioCert.get());

    unsigned char* der = nullptr;
    const int tamanho = i2d_X509(cert.get(), &der);
    Exigir(tamanho > 0, "certificate DER");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(tamanho));
    OPENSSL_free(der);
    std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    base64.resize(static_cast<std::size_t>(n));
    par.CertBase64 = base64;
    return par;
}

// xmlsec1 is set up once for the whole test process and never shut down while tests run.
void IniciarXmlSec() {
    static const bool iniciado = [] {
        Exigir(xmlSecInit() >= 0, "xmlSecInit");
        Exigir(xmlSecCryptoAppInit(nullptr) >= 0, "xmlSecCryptoAppInit");
        Exigir(xmlSecCryptoInit() >= 0, "xmlSecCryptoInit");
        return true;
    }();
    (void)iniciado;
}

xmlNode* PrimeiroElemento(xmlNode* no, const std::string& nome) {
    for (; no; no = no->next) {
        if (no->type == XML_ELEMENT_NODE && nome == reinterpret_cast<const char*>(no->name))
            return no;
        if (xmlNode* achado = PrimeiroElemento(no->children, nome))
            return achado;
    }
    return nullptr;
}

}  // namespace

const TestKeyPair& TestSigningKey() {
    static const TestKeyPair par = GerarPar();
    return par;
}

}  // namespace testsupport

using testsupport::Exigir;
using testsupport::Free;
using testsupport::Ptr;

TXmlSecTestSigner& TXmlSecTestSigner::Instalar(TDFeSSL& ADFeSSL) {
    auto Signer = std::make_unique<TXmlSecTestSigner>(ADFeSSL);
    auto& Ref = *Signer;
    ADFeSSL.SetSSLXmlSignClass(std::move(Signer));
    return Ref;
}

AnsiString TXmlSecTestSigner::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                                      const AnsiString& infElement, const AnsiString&, const AnsiString&,
                                      const AnsiString& IdSignature) {
    testsupport::IniciarXmlSec();
    const auto& Par = testsupport::TestSigningKey();
    const std::string Texto =
        AnsiParaUTF8(InserirModeloAssinatura(SemDeclaracaoXML(ConteudoXML), true, docElement, IdSignature));

    Ptr<xmlDoc> Doc(
        xmlReadMemory(Texto.data(), static_cast<int>(Texto.size()), "evento.xml", "UTF-8", XML_PARSE_NONET));
    Exigir(Doc != nullptr, "document not well-formed");
    xmlNode* Raiz = xmlDocGetRootElement(Doc.get());
    xmlNode* Info = testsupport::PrimeiroElemento(Raiz, infElement);
    Exigir(Info != nullptr, "no element to sign");
    xmlAttr* Id = xmlHasProp(Info, BAD_CAST "Id");
    Exigir(Id != nullptr, "element to sign has no Id");
    Ptr<xmlChar> ValorId(xmlNodeListGetString(Doc.get(), Id->children, 1));
    xmlAddID(nullptr, Doc.get(), ValorId.get(), Id);

    xmlNode* Assinatura = xmlSecFindNode(Raiz, xmlSecNodeSignature, xmlSecDSigNs);
    Exigir(Assinatura != nullptr, "no signature template");
    Ptr<xmlSecDSigCtx> Ctx(xmlSecDSigCtxCreate(nullptr));
    Exigir(Ctx != nullptr, "signature context");
    Ctx->signKey =
        xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(Par.KeyPem.data()),
                                     Par.KeyPem.size(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
    Exigir(Ctx->signKey != nullptr, "key");
    Exigir(xmlSecCryptoAppKeyCertLoadMemory(Ctx->signKey,
                                            reinterpret_cast<const xmlSecByte*>(Par.CertPem.data()),
                                            Par.CertPem.size(), xmlSecKeyDataFormatPem) >= 0,
           "certificate of the key");
    Exigir(xmlSecDSigCtxSign(Ctx.get(), Assinatura) >= 0, "signing");

    xmlChar* Saida = nullptr;
    int Tamanho = 0;
    xmlDocDumpMemoryEnc(Doc.get(), &Saida, &Tamanho, "UTF-8");
    Ptr<xmlChar> Guarda(Saida);
    const AnsiString Assinado = UTF8ParaAnsi(std::string(reinterpret_cast<char*>(Saida), Tamanho));
    return Declaracao + NormalizarXMLAssinado(SemDeclaracaoXML(Assinado), Par.CertBase64);
}

bool TXmlSecTestSigner::Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema,
                                AnsiString& MsgErro) {
    const auto Veredito = testsupport::SchemaValidator(ArqSchema).Validate(AnsiParaUTF8(ConteudoXML));
    MsgErro = UTF8ParaAnsi(Veredito.Errors);
    return Veredito.Valid;
}

namespace testsupport {

bool VerificadoPeloXmlsec1(const std::string& DocumentoUTF8, const std::string& IdElemento,
                           std::string& Saida) {
    namespace fs = std::filesystem;
    const fs::path Pasta = fs::temp_directory_path() / ("vorn-xmlsec1-" + std::to_string(::getpid()));
    fs::create_directories(Pasta);
    const auto Gravar = [&](const char* Nome, const std::string& Texto) {
        std::ofstream(Pasta / Nome, std::ios::binary) << Texto;
        return (Pasta / Nome).string();
    };
    const std::string Documento = Gravar("documento.xml", DocumentoUTF8);
    const std::string Certificado = Gravar("certificado.pem", TestSigningKey().CertPem);
    const std::string Comando = "xmlsec1 --verify --id-attr:Id '" + IdElemento + "' --trusted-pem '" +
                                Certificado + "' '" + Documento + "' 2>&1";
    Saida.clear();
    int Status = -1;
    if (FILE* Processo = ::popen(Comando.c_str(), "r")) {
        char Buffer[512];
        while (std::fgets(Buffer, sizeof Buffer, Processo))
            Saida += Buffer;
        Status = ::pclose(Processo);
    }
    fs::remove_all(Pasta);
    return Status == 0;
}

}  // namespace testsupport
