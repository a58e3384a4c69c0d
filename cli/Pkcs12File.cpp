/*
 * Checks that a file has a PKCS#12 structure, and repacks its key and certificates in memory under
 * a random password. RequirePkcs12 needs no password, as it stops at the outer structure; Reseal
 * goes on to open the contents. Both read through Contents and Parse. An unreadable file raises an
 * exception, while a wrong structure or password makes Reseal return nothing.
 */
#include "cli/Pkcs12File.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/Text.h"

namespace cli {

namespace {

struct Pkcs12Free {
    void operator()(PKCS12* P) const { PKCS12_free(P); }
};
struct KeyFree {
    void operator()(EVP_PKEY* K) const { EVP_PKEY_free(K); }
};
struct CertFree {
    void operator()(X509* C) const { X509_free(C); }
};
struct ChainFree {
    // Frees the certificates in the stack along with the stack itself.
    void operator()(STACK_OF(X509) * S) const { sk_X509_pop_free(S, X509_free); }
};

std::string Contents(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In)
        throw std::runtime_error(A("Não foi possível ler o arquivo do certificado ") + File);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::unique_ptr<PKCS12, Pkcs12Free> Parse(const std::string& Der) {
    const unsigned char* Next = reinterpret_cast<const unsigned char*>(Der.data());
    // d2i_PKCS12 moves the pointer it is given, hence the separate Next. It returns null for
    // malformed data, and the error queue is emptied so that a later OpenSSL call does not report
    // this failure as its own.
    std::unique_ptr<PKCS12, Pkcs12Free> P12(d2i_PKCS12(nullptr, &Next, static_cast<long>(Der.size())));
    ERR_clear_error();
    return P12;
}

}  // namespace

void RequirePkcs12(const std::string& File) {
    if (!Parse(Contents(File)))
        throw std::runtime_error(
            A("O arquivo ") + File +
            A(" não é um certificado PKCS#12 (.pfx/.p12): confira o arquivo informado em "
              "--pfx"));
}

std::optional<SealedCopy> Reseal(const std::string& File, const std::string& Utf8Password) {
    std::string Der = Contents(File);
    const auto P12 = Parse(Der);
    OPENSSL_cleanse(Der.data(), Der.size());
    if (!P12)
        return std::nullopt;
    EVP_PKEY* Key = nullptr;
    X509* Cert = nullptr;
    STACK_OF(X509)* Chain = nullptr;
    const bool Opened = PKCS12_parse(P12.get(), Utf8Password.c_str(), &Key, &Cert, &Chain) == 1;
    // The holders take over before the result is tested, so each early return and exception below
    // releases whatever was handed out.
    const std::unique_ptr<EVP_PKEY, KeyFree> KeyHolder(Key);
    const std::unique_ptr<X509, CertFree> CertHolder(Cert);
    const std::unique_ptr<STACK_OF(X509), ChainFree> ChainHolder(Chain);
    ERR_clear_error();
    if (!Opened || !Key || !Cert)
        return std::nullopt;

    unsigned char Random[24];
    if (RAND_bytes(Random, sizeof Random) != 1)
        throw std::runtime_error(A("Não foi possível gerar uma senha temporária para o certificado"));
    SealedCopy Copy;
    static const char kHex[] = "0123456789abcdef";
    // Each byte gives two hex digits, the high half first: 0xA7 becomes "a7". The 24 bytes make a
    // password of 48 ASCII characters.
    for (const unsigned char Byte : Random) {
        Copy.Password += kHex[Byte >> 4];
        Copy.Password += kHex[Byte & 15];
    }
    OPENSSL_cleanse(Random, sizeof Random);
    // The zeros leave the encryption algorithms and iteration counts to OpenSSL's defaults.
    const std::unique_ptr<PKCS12, Pkcs12Free> Sealed(
        PKCS12_create(Copy.Password.c_str(), nullptr, Key, Cert, Chain, 0, 0, 0, 0, 0));
    unsigned char* Out = nullptr;
    const int Length = Sealed ? i2d_PKCS12(Sealed.get(), &Out) : -1;
    ERR_clear_error();
    if (Length <= 0)
        throw std::runtime_error(A("Não foi possível preparar o certificado para uso"));
    // With Out null, i2d_PKCS12 allocates the buffer itself, so it has to be freed here; it holds
    // the private key and is wiped as well.
    Copy.Der.assign(reinterpret_cast<const char*>(Out), static_cast<std::size_t>(Length));
    OPENSSL_clear_free(Out, static_cast<std::size_t>(Length));
    return Copy;
}

}  // namespace cli
