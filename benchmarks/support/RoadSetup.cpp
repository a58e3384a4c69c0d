/*
 * Supplies the signing benchmarks with a configured component, an event to sign and a raw
 * signature to compare with. The component and the raw signature both take the company's PKCS#12
 * file and its password from the test PKI, so they use the same key. RawRsaSha1Signature loads
 * that key and the fixture's event once, then signs the event in each iteration.
 */
#include "support/RoadSetup.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/DocumentosFiscaisTeste.h"
#include "nfe/VornNFe.h"
#include "support/TestPki.h"

namespace bench {

// Creates the folder if needed, then points the component at the test certificate, the state RS
// and the homologation environment.
void OnTheOpenSSLRoad(TVornNFe& nfe, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto& configuracoes = nfe.Configuracoes();
    configuracoes.Geral().SetSSLLib(libOpenSSL);
    configuracoes.Certificados().SetArquivoPFX(testsupport::TestPkiFile("company.p12").string());
    configuracoes.Certificados().SetSenha(AnsiString(testsupport::kTestPkiPassword));
    configuracoes.WebServices().SetUF("RS");
    configuracoes.WebServices().SetAmbiente(taHomologacao);
    configuracoes.Arquivos().SetPathSalvar(folder.string());
}

std::string ManifestEvent() {
    const std::string lote = documentos_teste::Fixture("envEvento-confirmacao.xml");
    const auto inicio = lote.find("<evento");
    const auto fim = lote.find("</evento>");
    if (inicio == std::string::npos || fim == std::string::npos)
        throw std::runtime_error("no evento in the fixture");
    // The 9 is the length of "</evento>", so the closing tag is included: one found at position
    // 500 makes the text end just before 509.
    return lote.substr(inicio, fim + 9 - inicio);
}

KeyPtr CompanyKey() {
    const std::string path = testsupport::TestPkiFile("company.p12").string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    // Gives null for a file that does not parse; the check of p12 below covers that.
    PKCS12* p12 = d2i_PKCS12_fp(file, nullptr);
    std::fclose(file);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const std::string password(testsupport::kTestPkiPassword);
    const bool ok = p12 && PKCS12_parse(p12, password.c_str(), &key, &cert, nullptr) == 1;
    // Both free functions accept null, so the cleanup can precede the check and serves success and
    // failure alike. The key is not freed here, as its ownership passes to the returned KeyPtr.
    PKCS12_free(p12);
    X509_free(cert);
    if (!ok)
        throw std::runtime_error("cannot read the key of " + path);
    return KeyPtr(key);
}

namespace {

// The first EVP_DigestSign has no buffer and only asks for the greatest size; the second signs and
// sets size to the bytes written, to which the result is cut.
std::string RawSignature(EVP_PKEY* key, const std::string& data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t size = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
        throw std::runtime_error("raw signature failed");
    std::string signature(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("raw signature failed");
    signature.resize(size);
    return signature;
}

}  // namespace

void RawRsaSha1Signature(benchmark::State& state) {
    const KeyPtr key = CompanyKey();
    const std::string evento = ManifestEvent();
    for (auto _ : state)
        benchmark::DoNotOptimize(RawSignature(key.get(), evento));
}

}  // namespace bench
