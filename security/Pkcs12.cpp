#include "security/Pkcs12.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pkcs12.h>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/StrUtils.h"

using namespace wincrypt;

namespace {

struct BioDeleter {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
struct Pkcs12Deleter {
    void operator()(PKCS12* Pkcs12) const { PKCS12_free(Pkcs12); }
};

AnsiString Hex8(DWORD Codigo) {
    char Texto[12];
    std::snprintf(Texto, sizeof(Texto), "%08X", Codigo);
    return Texto;
}

}  // namespace

Pkcs12Password::Pkcs12Password(const TDFeSSL& DFeSSL) {
    AnsiString Senha = DFeSSL.Senha();
    FTexto = AnsiParaUTF8(Senha);
    OPENSSL_cleanse(Senha.data(), Senha.size());
}

Pkcs12Password::~Pkcs12Password() {
    OPENSSL_cleanse(FTexto.data(), FTexto.size());
}

Pkcs12Digest DigestPkcs12(std::string_view Data, const Pkcs12Password& Password) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Contexto(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The length first, so that no split of the same bytes between data and password gives the same sum.
    const std::uint64_t Tamanho = Data.size();
    const std::string_view Texto = Password.Utf8();
    Pkcs12Digest Resumo{};
    if (!Contexto || EVP_DigestInit_ex(Contexto.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(Contexto.get(), &Tamanho, sizeof Tamanho) != 1 ||
        EVP_DigestUpdate(Contexto.get(), Data.data(), Data.size()) != 1 ||
        EVP_DigestUpdate(Contexto.get(), Texto.data(), Texto.size()) != 1 ||
        EVP_DigestFinal_ex(Contexto.get(), Resumo.data(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    return Resumo;
}

std::optional<Pkcs12Contents> ReadPkcs12(std::string_view Data, const Pkcs12Password& Password) {
    if (Data.size() > INT_MAX) {
        return std::nullopt;
    }
    const std::unique_ptr<BIO, BioDeleter> Bio(BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size())));
    const std::unique_ptr<PKCS12, Pkcs12Deleter> Pkcs12(Bio ? d2i_PKCS12_bio(Bio.get(), nullptr) : nullptr);
    if (!Pkcs12) {
        return std::nullopt;
    }
    EVP_PKEY* Chave = nullptr;
    X509* Certificado = nullptr;
    STACK_OF(X509)* Cadeia = nullptr;
    const bool Lido = PKCS12_parse(Pkcs12.get(), Password.Utf8(), &Chave, &Certificado, &Cadeia) == 1;
    Pkcs12Contents Conteudo;
    Conteudo.Key.reset(Chave);
    Conteudo.Certificate.reset(Certificado);
    Conteudo.Chain.reset(Cadeia);
    if (!Lido) {
        return std::nullopt;
    }
    return Conteudo;
}

TPFXImportado PFXDataToCertContextWinApi(const AnsiString& DadosPFX, const TDFeSSL& DFeSSL) {
    CRYPT_DATA_BLOB Blob{static_cast<DWORD>(DadosPFX.size()),
                         reinterpret_cast<BYTE*>(const_cast<char*>(DadosPFX.data()))};
    if (!PFXIsPFXBlob(&Blob)) {
        throw EVornDFeException(A("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));
    }
    const Pkcs12Password Senha(DFeSSL);
    if (!PFXVerifyPassword(&Blob, Senha.Utf8(), 0)) {
        throw EVornDFeException(A("PFXDataToCertContextWinApi: Senha informada está errada"));
    }
    TPFXImportado Resultado;
    Resultado.Store.reset(
        PFXImportCertStore(&Blob, Senha.Utf8(), CRYPT_EXPORTABLE | PKCS12_INCLUDE_EXTENDED_PROPERTIES));
    if (!Resultado.Store) {
        throw EVornDFeException("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " +
                                Hex8(GetLastError()));
    }
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(Resultado.Store.get(), nullptr); c;
         c = CertEnumCertificatesInStore(Resultado.Store.get(), c)) {
        HCRYPTPROV Prov = 0;
        bool Liberar = false;
        if (CryptAcquireCertificatePrivateKey(c, 0, nullptr, &Prov, nullptr, &Liberar)) {
            if (Liberar) {
                CryptReleaseContext(Prov, 0);
            }
            Resultado.Contexto.reset(c);
            return Resultado;
        }
    }
    throw EVornDFeException(
        "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
}
