/*
 * Opens PKCS#12 bytes in two ways: ReadPkcs12 parses them with OpenSSL into key, certificate and
 * chain, and PFXDataToCertContextWinApi imports them into a certificate store. Both use a
 * Pkcs12Password, which holds the UTF-8 password for as long as it lives. The first reports
 * unreadable input as an empty result, the second throws. DigestPkcs12 gives Pkcs12Cache the sum
 * by which it decides whether to read again.
 */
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

// Padded with zeros to eight digits: 5 becomes "00000005".
AnsiString Hex8(DWORD Code) {
    char Text[12];
    std::snprintf(Text, sizeof(Text), "%08X", Code);
    return Text;
}

}  // namespace

Pkcs12Password::Pkcs12Password(const TDFeSSL& DFeSSL) {
    AnsiString Secret = DFeSSL.Senha();
    FText = AnsiParaUTF8(Secret);
    // The unconverted copy is overwritten at once; FText stays until the destructor.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
    // freed.
    OPENSSL_cleanse(Secret.data(), Secret.size());
}

Pkcs12Password::~Pkcs12Password() {
    OPENSSL_cleanse(FText.data(), FText.size());
}

// The length is hashed in the machine's own byte order, so the sum is for comparing within a
// process, not for exchange between machines. A failed step throws, so no partial sum is ever
// compared.
Pkcs12Digest DigestPkcs12(std::string_view Data, const Pkcs12Password& Password) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The length first, so that no split of the same bytes between data and password gives the same sum.
    const std::uint64_t Size = Data.size();
    const std::string_view Text = Password.Utf8();
    Pkcs12Digest Digest{};
    if (!Context || EVP_DigestInit_ex(Context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(Context.get(), &Size, sizeof Size) != 1 ||
        EVP_DigestUpdate(Context.get(), Data.data(), Data.size()) != 1 ||
        EVP_DigestUpdate(Context.get(), Text.data(), Text.size()) != 1 ||
        EVP_DigestFinal_ex(Context.get(), Digest.data(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    return Digest;
}

std::optional<Pkcs12Contents> ReadPkcs12(std::string_view Data, const Pkcs12Password& Password) {
    // BIO_new_mem_buf takes an int and treats a negative length as a null-terminated string.
    if (Data.size() > INT_MAX) {
        return std::nullopt;
    }
    const std::unique_ptr<BIO, BioDeleter> Bio(BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size())));
    const std::unique_ptr<PKCS12, Pkcs12Deleter> Pkcs12(Bio ? d2i_PKCS12_bio(Bio.get(), nullptr) : nullptr);
    if (!Pkcs12) {
        return std::nullopt;
    }
    EVP_PKEY* Key = nullptr;
    X509* Certificate = nullptr;
    STACK_OF(X509)* Chain = nullptr;
    const bool Read = PKCS12_parse(Pkcs12.get(), Password.Utf8(), &Key, &Certificate, &Chain) == 1;
    Pkcs12Contents Contents;
    // The owners take the pointers before the result is checked, so anything handed out is freed
    // on the failure path too.
    Contents.Key.reset(Key);
    Contents.Certificate.reset(Certificate);
    Contents.Chain.reset(Chain);
    if (!Read) {
        return std::nullopt;
    }
    return Contents;
}

TPFXImportado PFXDataToCertContextWinApi(const AnsiString& DadosPFX, const TDFeSSL& DFeSSL) {
    // The blob borrows the bytes of DadosPFX without copying them; the cast is there because its
    // pointer is not const.
    CRYPT_DATA_BLOB Blob{static_cast<DWORD>(DadosPFX.size()),
                         reinterpret_cast<BYTE*>(const_cast<char*>(DadosPFX.data()))};
    // Format and password are tested before the import, so each gets its own message instead of a
    // bare error number.
    if (!PFXIsPFXBlob(&Blob)) {
        throw EVornDFeException(A("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));
    }
    const Pkcs12Password Secret(DFeSSL);
    if (!PFXVerifyPassword(&Blob, Secret.Utf8(), 0)) {
        throw EVornDFeException(A("PFXDataToCertContextWinApi: Senha informada está errada"));
    }
    TPFXImportado Result;
    Result.Store.reset(
        PFXImportCertStore(&Blob, Secret.Utf8(), CRYPT_EXPORTABLE | PKCS12_INCLUDE_EXTENDED_PROPERTIES));
    if (!Result.Store) {
        throw EVornDFeException("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " +
                                Hex8(GetLastError()));
    }
    // CertEnumCertificatesInStore frees the context passed in as the previous one, so the loop
    // releases nothing itself. The match goes to Contexto and the function returns before another
    // step could free it.
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(Result.Store.get(), nullptr); c;
         c = CertEnumCertificatesInStore(Result.Store.get(), c)) {
        HCRYPTPROV Prov = 0;
        bool Liberar = false;
        // The provider is acquired just to prove that the private key can be reached; Liberar
        // tells whether the handle is ours to release.
        if (CryptAcquireCertificatePrivateKey(c, 0, nullptr, &Prov, nullptr, &Liberar)) {
            if (Liberar) {
                CryptReleaseContext(Prov, 0);
            }
            Result.Contexto.reset(c);
            return Result;
        }
    }
    throw EVornDFeException(
        "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
}
