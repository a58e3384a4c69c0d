#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/WinCrypt.h"
#include "security/VornDFeSSL.h"

// The facade's password in the form OpenSSL reads PKCS#12 passwords (UTF-8), wiped from memory when it
// goes out of scope. For every back-end that opens the facade's PKCS#12 bytes.
class Pkcs12Password {
public:
    explicit Pkcs12Password(const TDFeSSL& DFeSSL);
    ~Pkcs12Password();
    Pkcs12Password(const Pkcs12Password&) = delete;
    Pkcs12Password& operator=(const Pkcs12Password&) = delete;

    const char* Utf8() const { return FText.c_str(); }

private:
    std::string FText;
};

// SHA-256 of PKCS#12 bytes and the password that opens them: what was read from them can be kept and
// told apart from other data, or the same data under another password, without a copy of either.
using Pkcs12Digest = std::array<unsigned char, 32>;
Pkcs12Digest DigestPkcs12(std::string_view Data, const Pkcs12Password& Password);

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
struct X509Deleter {
    void operator()(X509* Certificate) const { X509_free(Certificate); }
};
struct X509StackDeleter {
    void operator()(STACK_OF(X509) * Chain) const { sk_X509_pop_free(Chain, X509_free); }
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// What PKCS#12 bytes hold; Key and Chain may be null.
struct Pkcs12Contents {
    EvpPkeyPtr Key;
    X509Ptr Certificate;
    X509StackPtr Chain;
};

// Empty when the bytes are not PKCS#12 or the password does not open them. OpenSSL's reasons stay in
// its error queue: the caller reports them or clears them.
std::optional<Pkcs12Contents> ReadPkcs12(std::string_view Data, const Pkcs12Password& Password);

// A value read from PKCS#12 bytes, kept while the same bytes come back under the same password:
// reading PKCS#12 costs far more than one signature or one call over a kept connection. T is a
// default-constructible owner that tests true when it holds something usable.
template <class T>
class Pkcs12Cache {
public:
    // The kept value, or Read(Data, Password)'s when the bytes or the password changed or nothing usable
    // is kept. The old value is released before the new one is read; a Read that throws leaves nothing.
    template <class Reader>
    T& Get(std::string_view Data, const Pkcs12Password& Password, Reader&& Read) {
        const Pkcs12Digest Digest = DigestPkcs12(Data, Password);
        if (!FValue || FDigest != Digest) {
            FValue = T{};
            FValue = std::forward<Reader>(Read)(Data, Password);
            FDigest = Digest;
        }
        return FValue;
    }

    // What is kept, possibly nothing.
    T& Value() { return FValue; }
    void Clear() { FValue = T{}; }

private:
    T FValue{};
    Pkcs12Digest FDigest{};
};

// PKCS#12 bytes imported with the facade's password into a temporary store, with the first certificate
// whose private key can be acquired; raises the import's failures.
struct TPFXImportado {
    wincrypt::CertStorePtr Store;
    wincrypt::CertContextPtr Contexto;
};
TPFXImportado PFXDataToCertContextWinApi(const AnsiString& DadosPFX, const TDFeSSL& DFeSSL);
