#pragma once

// The CryptoAPI calls the certificate back-ends make, over the certificates Linux desktops share: the
// user's NSS database and PKCS#11 tokens, read through PKCS#11 so that software (A1) and hardware (A3)
// keys take one path. Names, flags and error codes are those the back-ends expect of the platform.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/DateTime.h"
#include "platform/Pkcs11Token.h"

namespace wincrypt {

using DWORD = std::uint32_t;
using BYTE = unsigned char;
using ALG_ID = std::uint32_t;
using HCRYPTPROV = std::uintptr_t;
using HCRYPTKEY = std::uintptr_t;
using HCRYPTHASH = std::uintptr_t;

struct CRYPT_DATA_BLOB {
    DWORD cbData = 0;
    BYTE* pbData = nullptr;
};

using X509Free = pkcs11::X509Free;
struct X509StackFree {
    void operator()(STACK_OF(X509) * Pilha) const { sk_X509_pop_free(Pilha, X509_free); }
};

struct CERT_EXTENSION {
    std::string pszObjId;
    CRYPT_DATA_BLOB Value;
};

// A certificate as the store hands it out: reference counted (CertDuplicateCertificateContext /
// CertFreeCertificateContext), with the encoded bytes and, where the certificate has one, the place of
// its private key.
struct CERT_CONTEXT {
    DWORD dwCertEncodingType = 0;
    const BYTE* pbCertEncoded = nullptr;
    DWORD cbCertEncoded = 0;

    std::string Encoded;
    pkcs11::X509Ptr Certificate;
    std::unique_ptr<STACK_OF(X509), X509StackFree> Chain;
    std::shared_ptr<pkcs11::KeySource> Key;
    mutable int References = 1;
    // Read on first demand (CertFindExtension); Value points into ExtensionBytes.
    mutable std::vector<CERT_EXTENSION> Extensions;
    mutable std::vector<std::string> ExtensionBytes;
    mutable bool ExtensionsRead = false;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

struct CertStore;
using HCERTSTORE = CertStore*;

// Borrowed pointers, valid while the context lives, for the transports and signers.
// The certificate itself.
X509* X509Of(PCCERT_CONTEXT Contexto);
// The key OpenSSL signs with (XML and TLS client authentication); token-backed for a hardware
// certificate, so the key never leaves the token. nullptr when the certificate has no usable key (or
// its token is not logged in yet).
EVP_PKEY* PrivateKeyOf(PCCERT_CONTEXT Contexto);
// The intermediate certificates known for it; may be nullptr.
STACK_OF(X509) * ChainOf(PCCERT_CONTEXT Contexto);

// Where the system stores come from (ours; Windows keeps this in its registry). Empty texts take the
// defaults: ~/.pki/nssdb for the current user, /etc/pki/nssdb for the local machine, and the token
// modules registered with p11-kit.
struct StoreSources {
    std::string CurrentUserNssDatabase;
    std::string LocalMachineNssDatabase;
    std::string Pkcs11Module;
};
void SetStoreSources(const StoreSources& Fontes);
const StoreSources& GetStoreSources();

// Error of the last failing call on this thread.
DWORD GetLastError();
void SetLastError(DWORD Codigo);

constexpr DWORD X509_ASN_ENCODING = 0x00000001;
constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

// Error codes.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_PASSWORD = 86;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD NTE_BAD_DATA = 0x80090005;
constexpr DWORD NTE_BAD_SIGNATURE = 0x80090006;
constexpr DWORD NTE_BAD_ALGID = 0x80090008;
constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000B;
constexpr DWORD NTE_BAD_KEY = 0x80090003;
constexpr DWORD NTE_NO_KEY = 0x8009000D;
constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019;
constexpr DWORD NTE_KEYSET_ENTRY_BAD = 0x8009001A;
constexpr DWORD NTE_FAIL = 0x80090020;
constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;
constexpr DWORD CRYPT_E_NO_KEY_PROPERTY = 0x8009200B;
constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310B;
constexpr DWORD SCARD_E_NO_SMARTCARD = 0x8010000C;
constexpr DWORD SCARD_W_WRONG_CHV = 0x8010006B;
constexpr DWORD SCARD_W_CHV_BLOCKED = 0x8010006C;

// Owners of a context's reference and of an open store.
struct CertContextFree {
    void operator()(PCCERT_CONTEXT Contexto) const;
};
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, CertContextFree>;
struct CertStoreClose {
    void operator()(HCERTSTORE Store) const;
};
using CertStorePtr = std::unique_ptr<CertStore, CertStoreClose>;

// Stores.
constexpr const char* CERT_STORE_PROV_MEMORY = "Memory";
constexpr const char* CERT_STORE_PROV_SYSTEM_A = "System";
constexpr DWORD CERT_STORE_READONLY_FLAG = 0x00008000;
constexpr DWORD CERT_SYSTEM_STORE_CURRENT_USER = 0x00010000;
constexpr DWORD CERT_SYSTEM_STORE_LOCAL_MACHINE = 0x00020000;
constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;
constexpr DWORD CERT_CLOSE_STORE_FORCE_FLAG = 1;

HCERTSTORE CertOpenStore(const char* Provedor, DWORD Codificacao, HCRYPTPROV Prov, DWORD Flags,
                         const void* Parametro);
bool CertCloseStore(HCERTSTORE Store, DWORD Flags);
// The certificate after Anterior (nullptr: the first); frees Anterior's reference like the platform.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE Store, PCCERT_CONTEXT Anterior);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT Contexto);
bool CertFreeCertificateContext(PCCERT_CONTEXT Contexto);
PCCERT_CONTEXT CertCreateCertificateContext(DWORD Codificacao, const BYTE* Der, DWORD Tamanho);
bool CertAddCertificateContextToStore(HCERTSTORE Store, PCCERT_CONTEXT Contexto, DWORD Disposicao,
                                      PCCERT_CONTEXT* Adicionado);

// PKCS#12.
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;
constexpr DWORD PKCS12_INCLUDE_EXTENDED_PROPERTIES = 0x00000010;
constexpr DWORD EXPORT_PRIVATE_KEYS = 0x0004;
constexpr DWORD REPORT_NOT_ABLE_TO_EXPORT_PRIVATE_KEY = 0x0002;
bool PFXIsPFXBlob(const CRYPT_DATA_BLOB* Pfx);
// Passwords are UTF-8 here (the platform takes UTF-16).
bool PFXVerifyPassword(const CRYPT_DATA_BLOB* Pfx, const char* Senha, DWORD Flags);
HCERTSTORE PFXImportCertStore(const CRYPT_DATA_BLOB* Pfx, const char* Senha, DWORD Flags);
// With Pfx->pbData null: the size into Pfx->cbData.
bool PFXExportCertStoreEx(HCERTSTORE Store, CRYPT_DATA_BLOB* Pfx, const char* Senha, void* Reservado,
                          DWORD Flags);

// Chains.
struct CERT_CHAIN_ELEMENT {
    PCCERT_CONTEXT pCertContext = nullptr;
};
struct CERT_SIMPLE_CHAIN {
    DWORD cElement = 0;
    CERT_CHAIN_ELEMENT** rgpElement = nullptr;
};
struct CERT_CHAIN_CONTEXT {
    DWORD cChain = 0;
    CERT_SIMPLE_CHAIN** rgpChain = nullptr;
};
using PCCERT_CHAIN_CONTEXT = const CERT_CHAIN_CONTEXT*;
bool CertGetCertificateChain(void* Motor, PCCERT_CONTEXT Contexto, const void* Tempo, HCERTSTORE Adicional,
                             const void* Parametros, DWORD Flags, void* Reservado,
                             PCCERT_CHAIN_CONTEXT* Cadeia);
void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT Cadeia);

// Names and extensions.
constexpr DWORD CERT_X500_NAME_STR = 3;
enum class NameOf { Subject, Issuer };
// Ours in place of the certificate info's name blobs: the name as X.500 text (Windows-1252), most
// specific part first; returns the number of characters written plus one, 0 on failure.
DWORD CertNameToStrA(DWORD Codificacao, PCCERT_CONTEXT Contexto, NameOf Qual, DWORD Tipo, char* Destino,
                     DWORD Tamanho);
constexpr const char* szOID_SUBJECT_ALT_NAME2 = "2.5.29.17";
constexpr const char* X509_ALTERNATE_NAME = "X509_ALTERNATE_NAME";
// The certificate's extension of that OID, or nullptr; borrowed from the context.
const CERT_EXTENSION* CertFindExtension(const char* Oid, PCCERT_CONTEXT Contexto);
constexpr DWORD CERT_ALT_NAME_OTHER_NAME = 1;
struct CERT_OTHER_NAME {
    const char* pszObjId = nullptr;
    CRYPT_DATA_BLOB Value;  // the encoded value inside the explicit tag
};
struct CERT_ALT_NAME_ENTRY {
    DWORD dwAltNameChoice = 0;
    CERT_OTHER_NAME* pOtherName = nullptr;
};
struct CERT_ALT_NAME_INFO {
    DWORD cAltEntry = 0;
    CERT_ALT_NAME_ENTRY* rgAltEntry = nullptr;
};
// Decodes into Destino (nullptr: reports the size needed in Tamanho).
bool CryptDecodeObject(DWORD Codificacao, const char* Estrutura, const BYTE* Dados, DWORD TamanhoDados,
                       DWORD Flags, void* Destino, DWORD* Tamanho);
// Ours: the not-after time in the process's local time, in place of the FILETIME field and its
// conversion to local time.
bool CertNotAfterLocal(PCCERT_CONTEXT Contexto, TDateTime& Local);
// Serial number bytes, least significant first as the platform keeps them.
std::string CertSerialNumberBlob(PCCERT_CONTEXT Contexto);
// Ours: the serial number as upper-case hexadecimal, most significant byte first (as CAPICOM and the
// selection dialog show it).
std::string CertSerialNumberText(PCCERT_CONTEXT Contexto);

// Keys and providers.
constexpr DWORD PROV_RSA_AES = 24;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr DWORD CRYPT_ACQUIRE_CACHE_FLAG = 0x00000001;
constexpr DWORD CRYPT_ACQUIRE_SILENT_FLAG = 0x00000040;
constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD AT_SIGNATURE = 2;
constexpr DWORD PP_IMPTYPE = 3;
constexpr DWORD PP_KEYEXCHANGE_PIN = 32;
constexpr DWORD PP_SIGNATURE_PIN = 33;
constexpr DWORD CRYPT_IMPL_HARDWARE = 1;
constexpr DWORD CRYPT_IMPL_SOFTWARE = 2;
constexpr DWORD PRIVATEKEYBLOB = 0x7;
constexpr DWORD HP_HASHVAL = 0x0002;
constexpr ALG_ID CALG_MD2 = 0x8001;
constexpr ALG_ID CALG_MD4 = 0x8002;
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_SHA_256 = 0x800c;
constexpr ALG_ID CALG_SHA_512 = 0x800e;

bool CryptAcquireContextA(HCRYPTPROV* Prov, const char* Recipiente, const char* Provedor, DWORD Tipo,
                          DWORD Flags);
bool CryptReleaseContext(HCRYPTPROV Prov, DWORD Flags);
// The provider of the certificate's private key; *Liberar tells whether the caller releases it.
bool CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT Contexto, DWORD Flags, void* Reservado,
                                       HCRYPTPROV* Prov, DWORD* EspecChave, bool* Liberar);
bool CryptGetProvParam(HCRYPTPROV Prov, DWORD Param, BYTE* Dados, DWORD* Tamanho, DWORD Flags);
// PP_KEYEXCHANGE_PIN / PP_SIGNATURE_PIN: Dados is the zero-terminated PIN; a token logs in with it.
bool CryptSetProvParam(HCRYPTPROV Prov, DWORD Param, const BYTE* Dados, DWORD Flags);
bool CryptGetUserKey(HCRYPTPROV Prov, DWORD EspecChave, HCRYPTKEY* Chave);
bool CryptExportKey(HCRYPTKEY Chave, HCRYPTKEY Protecao, DWORD TipoBlob, DWORD Flags, BYTE* Dados,
                    DWORD* Tamanho);
bool CryptImportKey(HCRYPTPROV Prov, const BYTE* Dados, DWORD Tamanho, HCRYPTKEY Protecao, DWORD Flags,
                    HCRYPTKEY* Chave);
bool CryptDestroyKey(HCRYPTKEY Chave);
bool CryptCreateHash(HCRYPTPROV Prov, ALG_ID Algoritmo, HCRYPTKEY Chave, DWORD Flags, HCRYPTHASH* Hash);
bool CryptHashData(HCRYPTHASH Hash, const BYTE* Dados, DWORD Tamanho, DWORD Flags);
bool CryptGetHashParam(HCRYPTHASH Hash, DWORD Param, BYTE* Dados, DWORD* Tamanho, DWORD Flags);
// The signature least significant byte first, as the platform gives it.
bool CryptSignHashA(HCRYPTHASH Hash, DWORD EspecChave, const char* Descricao, DWORD Flags, BYTE* Assinatura,
                    DWORD* Tamanho);
bool CryptDestroyHash(HCRYPTHASH Hash);

}  // namespace wincrypt
