#pragma once

// Certificates and keys of PKCS#11 modules (NSS's software token on a database folder, and token
// modules), through libp11. The key of a certificate stays where it is: signing goes to the module.

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace pkcs11 {

// PKCS#11 return values the callers tell apart.
constexpr unsigned long CKR_OK = 0x000;
constexpr unsigned long CKR_GENERAL_ERROR = 0x005;
constexpr unsigned long CKR_DEVICE_REMOVED = 0x032;
constexpr unsigned long CKR_PIN_INCORRECT = 0x0A0;
constexpr unsigned long CKR_PIN_LOCKED = 0x0A4;
constexpr unsigned long CKR_TOKEN_NOT_PRESENT = 0x0E0;
constexpr unsigned long CKR_USER_ALREADY_LOGGED_IN = 0x100;
constexpr unsigned long CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

struct PKeyFree {
    void operator()(EVP_PKEY* Chave) const { EVP_PKEY_free(Chave); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
struct X509Free {
    void operator()(X509* Certificado) const { X509_free(Certificado); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Where a certificate's private key lives.
class KeySource {
public:
    virtual ~KeySource() = default;
    // On a token or smart card (as opposed to software).
    virtual bool Hardware() const = 0;
    // The key to sign with; nullptr while the token is not logged in or when there is none.
    virtual EVP_PKEY* Key() = 0;
    // Whether the key may leave its holder (in a PKCS#12 export).
    virtual bool Exportable() const = 0;
    // Logs in to the holder with the PIN; a PKCS#11 return value. The PIN is not kept.
    virtual unsigned long Login(const std::string& Pin) = 0;
};

// A key held in memory (from a PKCS#12 file or bytes).
class MemoryKey : public KeySource {
public:
    MemoryKey(PKeyPtr Chave, bool Exportavel) : FChave(std::move(Chave)), FExportavel(Exportavel) {}
    bool Hardware() const override { return false; }
    EVP_PKEY* Key() override { return FChave.get(); }
    bool Exportable() const override { return FExportavel; }
    unsigned long Login(const std::string&) override { return CKR_OK; }

private:
    PKeyPtr FChave;
    bool FExportavel;
};

struct TokenCertificate {
    X509Ptr Certificate;
    // Set for certificates that can have a private key on the token: those with a key found (software
    // module) or, on a hardware token whose keys stay hidden until login, every end-entity
    // certificate.
    std::shared_ptr<KeySource> Key;
};

struct ModuleSource {
    std::string Path;
    std::string InitArgs;  // given to C_Initialize (NSS's software token reads its database here)
    bool Hardware = true;
};

// Every certificate on the module's initialised tokens. On failure returns false with the PKCS#11
// return value in Erro.
bool ReadModule(const ModuleSource& Modulo, std::vector<TokenCertificate>& Certificados, unsigned long& Erro);

// The init arguments that open an NSS database folder read-only.
std::string NssInitArgs(const std::string& Pasta);
// NSS's software token module.
const std::string& NssSoftokenPath();

// Paths of the token modules registered with p11-kit, trust modules left out.
std::vector<std::string> RegisteredModules();

}  // namespace pkcs11
