/*
 * Offers a CryptoAPI-style interface on top of OpenSSL and PKCS#11. Opening a system store reads
 * NSS databases and tokens into reference-counted certificate contexts, and a PFX import fills a
 * store from memory; each context carries its encoding, its key holder if it has one, and its
 * known issuers. Signing goes from a context to a provider, then to a hash made in that provider,
 * which signs with the provider's key. Providers, keys and hashes travel as integer handles that
 * the caller destroys, and keys and hashes point back to their provider, so it must outlive their
 * use. Failures return false, null or zero, and most details go to a per-thread error code.
 */
#include "platform/WinCrypt.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "platform/FileNames.h"
#include "platform/Pkcs11Token.h"

namespace wincrypt {

// Holds one reference to each listed context, given back when the store is closed.
struct CertStore {
    std::vector<PCCERT_CONTEXT> Certificados;
};

namespace {

// Each thread sees the codes of its own calls. A successful call need not reset the value, so it
// tells something only after a call that reported failure.
thread_local DWORD UltimoErro = ERROR_SUCCESS;

// Returns false so that a caller can record the code and leave in one statement. OpenSSL's queue
// is emptied as well, or its entries would still be there when a later call on this thread looks
// for errors.
bool Falha(DWORD Codigo) {
    UltimoErro = Codigo;
    ERR_clear_error();
    return false;
}

template <typename T>
T* FalhaNula(DWORD Codigo) {
    Falha(Codigo);
    return nullptr;
}

// One value for the whole process, unlike the per-thread error code, created on the first call.
StoreSources& Fontes() {
    static StoreSources Valor;
    return Valor;
}

std::string PastaPessoal() {
    const char* Home = std::getenv("HOME");
    return std::string(Home ? Home : "") + "/.pki/nssdb";
}

// A new context (one reference) around the certificate; nullptr when it cannot be encoded.
CERT_CONTEXT* NovoContexto(pkcs11::X509Ptr Certificado, std::shared_ptr<pkcs11::KeySource> Chave) {
    const int Tamanho = i2d_X509(Certificado.get(), nullptr);
    if (Tamanho <= 0) {
        return nullptr;
    }
    auto* Contexto = new CERT_CONTEXT;
    Contexto->Encoded.resize(static_cast<std::size_t>(Tamanho));
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a separate one.
    // The call above, with no buffer, only measured the encoding.
    auto* Destino = reinterpret_cast<unsigned char*>(Contexto->Encoded.data());
    i2d_X509(Certificado.get(), &Destino);
    Contexto->dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    // Points into Encoded, so that string must stay unchanged as long as the context lives.
    Contexto->pbCertEncoded = reinterpret_cast<const BYTE*>(Contexto->Encoded.data());
    Contexto->cbCertEncoded = static_cast<DWORD>(Contexto->Encoded.size());
    Contexto->Certificate.reset(Certificado.release());
    Contexto->Key = std::move(Chave);
    return Contexto;
}

// X509_check_issued compares names, key identifiers and key usage; it does not compute the
// signature.
bool AutoAssinado(X509* Certificado) {
    return X509_check_issued(Certificado, Certificado) == X509_V_OK;
}

// The issuers of the certificate among the authorities, nearest first, up to (without) a self-signed
// root.
void MontarCadeia(CERT_CONTEXT& Contexto, const std::vector<X509*>& Autoridades) {
    X509* Atual = Contexto.Certificate.get();
    // The step count bounds the walk: two authorities that name each other as issuer would
    // otherwise keep it going forever.
    for (std::size_t Passos = 0; Passos < Autoridades.size() && !AutoAssinado(Atual); ++Passos) {
        const auto Emissor = std::find_if(Autoridades.begin(), Autoridades.end(), [Atual](X509* Candidato) {
            return X509_check_issued(Candidato, Atual) == X509_V_OK;
        });
        // The chain ends before the root: for a certificate issued by an intermediate under a
        // self-signed root, Chain holds the intermediate alone. It stays null when no such issuer
        // is known.
        if (Emissor == Autoridades.end() || AutoAssinado(*Emissor)) {
            break;
        }
        if (!Contexto.Chain) {
            Contexto.Chain.reset(sk_X509_new_null());
        }
        // Pushing takes no reference, so one is added for the stack to own; the list of
        // authorities goes on owning its own.
        X509_up_ref(*Emissor);
        sk_X509_push(Contexto.Chain.get(), *Emissor);
        Atual = *Emissor;
    }
}

// The certificates with their keys ("My"), or the authorities ("Root": self-signed; "CA": the others).
CertStore* StoreDe(std::vector<pkcs11::TokenCertificate> Lidos, const std::string& Nome) {
    std::vector<X509*> Autoridades;
    for (const auto& Item : Lidos) {
        if (X509_check_ca(Item.Certificate.get()) != 0) {
            // Borrowed pointers, good because Lidos keeps its certificates until this function
            // returns.
            Autoridades.push_back(Item.Certificate.get());
        }
    }
    auto* Store = new CertStore;
    for (auto& Item : Lidos) {
        // X509_check_ca has several non-zero answers, one of them for self-signed version 1
        // certificates; all count as an authority here.
        const bool Autoridade = X509_check_ca(Item.Certificate.get()) != 0;
        // "My" goes by the key alone, so an authority that comes with a key is listed there as
        // well as under "Root" or "CA".
        const bool Entra = Nome == "My"     ? Item.Key != nullptr
                           : Nome == "Root" ? Autoridade && AutoAssinado(Item.Certificate.get())
                                            : Autoridade && !AutoAssinado(Item.Certificate.get());
        if (!Entra) {
            continue;
        }
        // A copy, because Autoridades still points to the originals while later items build their
        // chains. A certificate that cannot be copied or encoded is left out and the rest still
        // load.
        pkcs11::X509Ptr Copia(X509_dup(Item.Certificate.get()));
        if (CERT_CONTEXT* Contexto = Copia ? NovoContexto(std::move(Copia), Item.Key) : nullptr) {
            MontarCadeia(*Contexto, Autoridades);
            Store->Certificados.push_back(Contexto);
        }
    }
    return Store;
}

bool LerFonte(const pkcs11::ModuleSource& Fonte, std::vector<pkcs11::TokenCertificate>& Lidos) {
    unsigned long Erro = pkcs11::CKR_OK;
    if (!pkcs11::ReadModule(Fonte, Lidos, Erro)) {
        // A module already initialised in this process gets its own code, so the caller can tell
        // it from one that cannot be read.
        return Falha(Erro == pkcs11::CKR_CRYPTOKI_ALREADY_INITIALIZED ? NTE_KEYSET_NOT_DEF : NTE_BAD_KEYSET);
    }
    return true;
}

// The folder goes into NSS's init arguments between quotes: a quote in it would end the value and
// let the rest be read as other arguments.
// A missing folder fails only when the database is required.
bool LerBancoNss(const std::string& Pasta, bool Exigido, std::vector<pkcs11::TokenCertificate>& Lidos) {
    if (Pasta.find('\'') != std::string::npos) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    std::error_code Erro;
    // With the error_code overload, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::is_directory(Pasta, Erro)) {
        return Exigido ? Falha(ERROR_FILE_NOT_FOUND) : true;
    }
    return LerFonte({pkcs11::NssSoftokenPath(), pkcs11::NssInitArgs(Pasta), false}, Lidos);
}

// The machine's store is one NSS database that must exist. The user's store joins an optional
// database with the tokens, so a user who has neither gets an empty store and not an error. Names
// are compared exactly, case included.
CertStore* AbrirSistema(DWORD Flags, const std::string& Nome) {
    if (Nome != "My" && Nome != "Root" && Nome != "CA") {
        return FalhaNula<CertStore>(ERROR_FILE_NOT_FOUND);
    }
    std::vector<pkcs11::TokenCertificate> Lidos;
    if (Flags & CERT_SYSTEM_STORE_LOCAL_MACHINE) {
        const std::string Pasta =
            Fontes().LocalMachineNssDatabase.empty() ? "/etc/pki/nssdb" : Fontes().LocalMachineNssDatabase;
        if (!LerBancoNss(Pasta, true, Lidos)) {
            return nullptr;
        }
        return StoreDe(std::move(Lidos), Nome);
    }
    // The user's database when there is one, and the tokens.
    const std::string Pasta =
        Fontes().CurrentUserNssDatabase.empty() ? PastaPessoal() : Fontes().CurrentUserNssDatabase;
    if (!LerBancoNss(Pasta, false, Lidos)) {
        return nullptr;
    }
    // A module set explicitly replaces the registered ones, and failing to read it fails the whole
    // opening.
    if (!Fontes().Pkcs11Module.empty()) {
        if (!LerFonte({Fontes().Pkcs11Module, "", true}, Lidos)) {
            return nullptr;
        }
    } else {
        // A registered module that does not load is left out, as an absent reader would be.
        for (const auto& Caminho : pkcs11::RegisteredModules()) {
            LerFonte({Caminho, "", true}, Lidos);
        }
        // Wipes the code that a skipped module may have left, or this successful opening would
        // look like a failure.
        UltimoErro = ERROR_SUCCESS;
    }
    return StoreDe(std::move(Lidos), Nome);
}

struct BioFree {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
struct Pkcs12Free {
    void operator()(PKCS12* P) const { PKCS12_free(P); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;

// Parses the structure without needing the password. Gives nullptr for a missing, empty or
// malformed blob and does not set the error code, which is left to the callers. The length limit
// is there because BIO_new_mem_buf takes an int; it reads the caller's bytes in place, which is
// enough as parsing ends before the return.
Pkcs12Ptr LerPkcs12(const CRYPT_DATA_BLOB* Pfx) {
    if (!Pfx || !Pfx->pbData || Pfx->cbData == 0 || Pfx->cbData > INT_MAX) {
        return nullptr;
    }
    const BioPtr Bio(BIO_new_mem_buf(Pfx->pbData, static_cast<int>(Pfx->cbData)));
    Pkcs12Ptr Resultado(Bio ? d2i_PKCS12_bio(Bio.get(), nullptr) : nullptr);
    ERR_clear_error();
    return Resultado;
}

// Providers, keys and hashes live behind the integer handles the calls pass around.
struct Provider {
    std::shared_ptr<pkcs11::KeySource> Chave;  // the certificate's key holder
    pkcs11::PKeyPtr Importada;                 // a key imported into a verification context
    // An imported key goes before the certificate's. The pointer is borrowed from its holder, and
    // is null when the provider has neither.
    EVP_PKEY* Assinante() const { return Importada ? Importada.get() : Chave ? Chave->Key() : nullptr; }
};
// Both pointers are borrowed: the handle is good while the provider lives and no later import
// replaces the key. Deleting the handle leaves the key alone.
struct KeyHandle {
    Provider* Dono;
    EVP_PKEY* Chave;
    bool Exportavel;
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* Ctx) const { EVP_MD_CTX_free(Ctx); }
};
// Dono supplies the key at signing time, so a key imported after the hash was created is the one
// used. Resumo gives the value's size and names the digest inside the signature.
struct HashHandle {
    Provider* Dono;
    const EVP_MD* Resumo;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> Ctx;
};

const EVP_MD* ResumoDe(ALG_ID Algoritmo) {
    const char* Nome = Algoritmo == CALG_MD2       ? "MD2"
                       : Algoritmo == CALG_MD4     ? "MD4"
                       : Algoritmo == CALG_MD5     ? "MD5"
                       : Algoritmo == CALG_SHA1    ? "SHA1"
                       : Algoritmo == CALG_SHA_256 ? "SHA256"
                       : Algoritmo == CALG_SHA_512 ? "SHA512"
                                                   : nullptr;
    // A digest that the library does not know by name gives nullptr, just like an unlisted
    // identifier.
    const EVP_MD* Resumo = Nome ? EVP_get_digestbyname(Nome) : nullptr;
    ERR_clear_error();
    return Resumo;
}

// Name entries in the platform's short names, most specific first, values quoted when they hold a
// separator.
std::string NomeX500(const X509_NAME* Nome) {
    std::string Texto;
    int ConjuntoAnterior = -1;
    // Certificates usually store the broadest entry first, hence the backward walk: C=BR, O=Test,
    // CN=Server comes out as CN=Server, O=Test, C=BR.
    for (int i = X509_NAME_entry_count(Nome) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* Entrada = X509_NAME_get_entry(Nome, i);
        const int Conjunto = X509_NAME_ENTRY_set(Entrada);
        if (!Texto.empty()) {
            // Entries with the same set number form one multi-valued part of the name, so they are
            // joined by a plus sign and not a comma.
            Texto += Conjunto == ConjuntoAnterior ? " + " : ", ";
        }
        ConjuntoAnterior = Conjunto;
        const int Nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(Entrada));
        std::string Atributo;
        // OpenSSL's own short names for these two are ST and emailAddress.
        if (Nid == NID_stateOrProvinceName) {
            Atributo = "S";
        } else if (Nid == NID_pkcs9_emailAddress) {
            Atributo = "E";
        } else if (Nid != NID_undef && OBJ_nid2sn(Nid)) {
            Atributo = OBJ_nid2sn(Nid);
        } else {
            char Oid[128];
            // The final 1 asks for the dotted number even where the library knows a name.
            OBJ_obj2txt(Oid, sizeof(Oid), X509_NAME_ENTRY_get_object(Entrada), 1);
            Atributo = std::string("OID.") + Oid;
        }
        unsigned char* Utf8 = nullptr;
        const int Tamanho = ASN1_STRING_to_UTF8(&Utf8, X509_NAME_ENTRY_get_data(Entrada));
        // A failed conversion gives a negative size and leaves Utf8 null: the value is then empty,
        // and OPENSSL_free accepts the null.
        std::string Valor = Tamanho > 0 ? std::string(reinterpret_cast<char*>(Utf8), Tamanho) : "";
        OPENSSL_free(Utf8);
        if (Valor.find_first_of(",+=\"\n<>#;") != std::string::npos) {
            // Quotes inside are doubled: the value A "B", C becomes "A ""B"", C".
            std::string Citado = "\"";
            for (const char c : Valor) {
                Citado += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            Valor = Citado + "\"";
        }
        Texto += Atributo + "=" + Valor;
    }
    ERR_clear_error();
    // The code page's text, a "?" for each character it lacks.
    return platform::FromSystemPathLossy(std::filesystem::path(Texto));
}

}  // namespace

// The result is borrowed: the context goes on owning the certificate, so the caller must not free
// it or use it after giving the context back. The chain returned below follows the same rule.
X509* X509Of(PCCERT_CONTEXT Contexto) {
    return Contexto ? Contexto->Certificate.get() : nullptr;
}

// Null both for a null context and for one without a key holder.
EVP_PKEY* PrivateKeyOf(PCCERT_CONTEXT Contexto) {
    return Contexto && Contexto->Key ? Contexto->Key->Key() : nullptr;
}

STACK_OF(X509) * ChainOf(PCCERT_CONTEXT Contexto) {
    return Contexto ? Contexto->Chain.get() : nullptr;
}

// Gives back one reference; the context itself goes only with the last one.
void CertContextFree::operator()(PCCERT_CONTEXT Contexto) const {
    CertFreeCertificateContext(Contexto);
}

void CertStoreClose::operator()(HCERTSTORE Store) const {
    CertCloseStore(Store, 0);
}

// Takes effect for stores opened afterwards, as a store reads its sources once, while opening.
void SetStoreSources(const StoreSources& Valor) {
    Fontes() = Valor;
}

const StoreSources& GetStoreSources() {
    return Fontes();
}

DWORD GetLastError() {
    return UltimoErro;
}

void SetLastError(DWORD Codigo) {
    UltimoErro = Codigo;
}

// The unnamed arguments are ignored. A memory store starts empty; a system store needs its name in
// Parametro as a zero-terminated string.
HCERTSTORE CertOpenStore(const char* Provedor, DWORD, HCRYPTPROV, DWORD Flags, const void* Parametro) {
    // Cleared first, so that afterwards the code speaks of this opening and not of an earlier
    // call.
    UltimoErro = ERROR_SUCCESS;
    if (Provedor && std::strcmp(Provedor, CERT_STORE_PROV_MEMORY) == 0) {
        return new CertStore;
    }
    if (!Provedor || std::strcmp(Provedor, CERT_STORE_PROV_SYSTEM_A) != 0 || !Parametro) {
        return FalhaNula<CertStore>(ERROR_INVALID_PARAMETER);
    }
    return AbrirSistema(Flags, static_cast<const char*>(Parametro));
}

bool CertCloseStore(HCERTSTORE Store, DWORD) {
    if (!Store) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // Drops the store's own references. Contexts that a caller duplicated or got from an
    // enumeration stay usable after the store is gone.
    for (PCCERT_CONTEXT Contexto : Store->Certificados) {
        CertFreeCertificateContext(Contexto);
    }
    delete Store;
    return true;
}

// Consumes the caller's reference to Anterior and returns a new one, so a loop that feeds each
// result back in ends with nothing to free. A caller that stops early must free the last context
// itself.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE Store, PCCERT_CONTEXT Anterior) {
    if (!Store) {
        return FalhaNula<const CERT_CONTEXT>(ERROR_INVALID_PARAMETER);
    }
    auto Proximo = Store->Certificados.begin();
    if (Anterior) {
        // Looked up by address. A context that is no longer in the store ends the enumeration.
        Proximo = std::find(Store->Certificados.begin(), Store->Certificados.end(), Anterior);
        if (Proximo != Store->Certificados.end()) {
            ++Proximo;
        }
        CertFreeCertificateContext(Anterior);
    }
    if (Proximo == Store->Certificados.end()) {
        // The normal end is also reported through the error code, which tells it apart from a null
        // store.
        return FalhaNula<const CERT_CONTEXT>(CRYPT_E_NOT_FOUND);
    }
    return CertDuplicateCertificateContext(*Proximo);
}

// Returns the same object with its count raised, so each duplicate needs its own
// CertFreeCertificateContext. Null passes through.
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT Contexto) {
    if (Contexto) {
        ++Contexto->References;
    }
    return Contexto;
}

// Null is accepted, and the answer is true in every case.
bool CertFreeCertificateContext(PCCERT_CONTEXT Contexto) {
    if (Contexto && --Contexto->References == 0) {
        delete Contexto;
    }
    return true;
}

PCCERT_CONTEXT CertCreateCertificateContext(DWORD, const BYTE* Der, DWORD Tamanho) {
    // d2i_X509 moves the pointer it is given, so Der is not passed directly. The context keeps its
    // own encoding, and the caller may release the buffer after the call.
    const unsigned char* p = Der;
    pkcs11::X509Ptr Certificado(Der && Tamanho > 0 ? d2i_X509(nullptr, &p, Tamanho) : nullptr);
    if (!Certificado) {
        return FalhaNula<const CERT_CONTEXT>(CRYPT_E_ASN1_BADTAG);
    }
    ERR_clear_error();
    return NovoContexto(std::move(Certificado), nullptr);
}

bool CertAddCertificateContextToStore(HCERTSTORE Store, PCCERT_CONTEXT Contexto, DWORD,
                                      PCCERT_CONTEXT* Adicionado) {
    if (!Store || !Contexto) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // Replacing an existing copy: the same encoded certificate is held once.
    auto& Lista = Store->Certificados;
    // Compares the encoded bytes and not the addresses, so contexts made separately from one
    // certificate match. The newcomer takes the old one's place in the order and brings its own
    // key and chain.
    const auto Igual = std::find_if(Lista.begin(), Lista.end(), [Contexto](PCCERT_CONTEXT Item) {
        return Item->Encoded == Contexto->Encoded;
    });
    if (Igual != Lista.end()) {
        CertFreeCertificateContext(*Igual);
        *Igual = CertDuplicateCertificateContext(Contexto);
    } else {
        Lista.push_back(CertDuplicateCertificateContext(Contexto));
    }
    // A further reference, which the caller has to free apart from the store's.
    if (Adicionado) {
        *Adicionado = CertDuplicateCertificateContext(Contexto);
    }
    return true;
}

// Says whether the bytes parse as PKCS#12; the password plays no part and the error code is not
// set.
bool PFXIsPFXBlob(const CRYPT_DATA_BLOB* Pfx) {
    return LerPkcs12(Pfx) != nullptr;
}

// Checks the password against the file's integrity code, without taking out the key. A null Senha
// counts as an empty one, and a blob that does not parse is reported as a wrong password too.
bool PFXVerifyPassword(const CRYPT_DATA_BLOB* Pfx, const char* Senha, DWORD) {
    const Pkcs12Ptr Pkcs12 = LerPkcs12(Pfx);
    const char* Texto = Senha ? Senha : "";
    // An empty password may also have been written as none at all.
    const bool Certa = Pkcs12 && (PKCS12_verify_mac(Pkcs12.get(), Texto, -1) == 1 ||
                                  (*Texto == '\0' && PKCS12_verify_mac(Pkcs12.get(), nullptr, 0) == 1));
    ERR_clear_error();
    return Certa ? true : Falha(ERROR_INVALID_PASSWORD);
}

// The new store lists the key's certificate first, with its key and chain, then the other
// certificates without keys. The caller closes the store.
HCERTSTORE PFXImportCertStore(const CRYPT_DATA_BLOB* Pfx, const char* Senha, DWORD Flags) {
    const Pkcs12Ptr Pkcs12 = LerPkcs12(Pfx);
    if (!Pkcs12) {
        return FalhaNula<CertStore>(NTE_BAD_DATA);
    }
    EVP_PKEY* Chave = nullptr;
    X509* Certificado = nullptr;
    STACK_OF(X509)* Outros = nullptr;
    if (PKCS12_parse(Pkcs12.get(), Senha ? Senha : "", &Chave, &Certificado, &Outros) != 1) {
        return FalhaNula<CertStore>(ERROR_INVALID_PASSWORD);
    }
    // The owners take the raw results at once, so that everything is released on the way out.
    // OutrosPtr keeps owning the stack, and Outros stays as a plain view of it.
    pkcs11::PKeyPtr ChavePtr(Chave);
    pkcs11::X509Ptr CertificadoPtr(Certificado);
    const std::unique_ptr<STACK_OF(X509), X509StackFree> OutrosPtr(Outros);
    ERR_clear_error();

    std::vector<X509*> Autoridades;
    // For a null stack sk_X509_num gives -1, so a file without further certificates skips the
    // loop.
    for (int i = 0; i < sk_X509_num(Outros); ++i) {
        Autoridades.push_back(sk_X509_value(Outros, i));
    }
    auto* Store = new CertStore;
    // A key without a certificate has no context to hang on and is released with ChavePtr.
    if (CertificadoPtr) {
        auto Dono = ChavePtr
                        ? std::make_shared<pkcs11::MemoryKey>(std::move(ChavePtr), Flags & CRYPT_EXPORTABLE)
                        : nullptr;
        if (CERT_CONTEXT* Contexto = NovoContexto(std::move(CertificadoPtr), std::move(Dono))) {
            MontarCadeia(*Contexto, Autoridades);
            Store->Certificados.push_back(Contexto);
        }
    }
    for (X509* Autoridade : Autoridades) {
        // The stack frees its references on return, so each context needs one of its own. If the
        // context cannot be built, the temporary owner drops that reference again.
        X509_up_ref(Autoridade);
        if (CERT_CONTEXT* Contexto = NovoContexto(pkcs11::X509Ptr(Autoridade), nullptr)) {
            Store->Certificados.push_back(Contexto);
        }
    }
    return Store;
}

// Follows the two-call pattern: with a null pbData the needed size is stored in cbData, and a
// second call fills the buffer. A buffer that is too small gets the size and ERROR_MORE_DATA, with
// nothing written to it.
bool PFXExportCertStoreEx(HCERTSTORE Store, CRYPT_DATA_BLOB* Pfx, const char* Senha, void*, DWORD Flags) {
    if (!Store || !Pfx) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    PCCERT_CONTEXT ComChave = nullptr;
    const std::unique_ptr<STACK_OF(X509), X509StackFree> Outros(sk_X509_new_null());
    for (PCCERT_CONTEXT Item : Store->Certificados) {
        // The first context with a key becomes the main certificate; any later one goes in as a
        // bare certificate, without its key.
        if (!ComChave && Item->Key) {
            ComChave = Item;
        } else if (Outros) {
            X509_up_ref(Item->Certificate.get());
            sk_X509_push(Outros.get(), Item->Certificate.get());
        }
    }
    EVP_PKEY* Chave = nullptr;
    // Without EXPORT_PRIVATE_KEYS the main certificate is exported alone. With it, a key that may
    // not leave its holder fails the whole export instead of being dropped silently.
    if ((Flags & EXPORT_PRIVATE_KEYS) && ComChave) {
        if (!ComChave->Key->Exportable() || !ComChave->Key->Key()) {
            return Falha(NTE_BAD_KEY_STATE);
        }
        Chave = ComChave->Key->Key();
    }
    // The zeros leave the algorithms and iteration counts to the library's defaults.
    const Pkcs12Ptr Pkcs12(PKCS12_create(Senha ? Senha : "", nullptr, Chave,
                                         ComChave ? ComChave->Certificate.get() : nullptr, Outros.get(), 0, 0,
                                         0, 0, 0));
    const int Tamanho = Pkcs12 ? i2d_PKCS12(Pkcs12.get(), nullptr) : -1;
    if (Tamanho <= 0) {
        return Falha(NTE_FAIL);
    }
    if (!Pfx->pbData) {
        Pfx->cbData = static_cast<DWORD>(Tamanho);
        return true;
    }
    if (Pfx->cbData < static_cast<DWORD>(Tamanho)) {
        Pfx->cbData = static_cast<DWORD>(Tamanho);
        return Falha(ERROR_MORE_DATA);
    }
    // Random salts make every export differ: the size reported before is what the buffer holds.
    std::vector<unsigned char> Der(static_cast<std::size_t>(Tamanho));
    unsigned char* p = Der.data();
    i2d_PKCS12(Pkcs12.get(), &p);
    std::memcpy(Pfx->pbData, Der.data(), Der.size());
    // Unlike a plain memset on a buffer about to be freed, OPENSSL_cleanse is not optimised away.
    OPENSSL_cleanse(Der.data(), Der.size());
    Pfx->cbData = static_cast<DWORD>(Tamanho);
    return true;
}

// Lists the issuers recorded when the context was built. It searches no store and checks no
// signature or date, so success says nothing about validity. A context made from bare DER has no
// recorded issuers and gives a single element. The result goes to CertFreeCertificateChain.
bool CertGetCertificateChain(void*, PCCERT_CONTEXT Contexto, const void*, HCERTSTORE, const void*, DWORD,
                             void*, PCCERT_CHAIN_CONTEXT* Cadeia) {
    if (!Contexto || !Cadeia) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // One simple chain: the certificate, then its issuers as known.
    std::vector<PCCERT_CONTEXT> Elementos{CertDuplicateCertificateContext(Contexto)};
    for (int i = 0; i < sk_X509_num(Contexto->Chain.get()); ++i) {
        X509* Emissor = sk_X509_value(Contexto->Chain.get(), i);
        // The new context takes over one reference, while the chain of the original keeps its own.
        X509_up_ref(Emissor);
        if (CERT_CONTEXT* Elemento = NovoContexto(pkcs11::X509Ptr(Emissor), nullptr)) {
            Elementos.push_back(Elemento);
        }
    }
    auto* Simples = new CERT_SIMPLE_CHAIN;
    Simples->cElement = static_cast<DWORD>(Elementos.size());
    // Arrays of pointers, as callers index rgpChain and rgpElement; the release function must
    // mirror each allocation made here.
    Simples->rgpElement = new CERT_CHAIN_ELEMENT*[Elementos.size()];
    for (std::size_t i = 0; i < Elementos.size(); ++i) {
        Simples->rgpElement[i] = new CERT_CHAIN_ELEMENT{Elementos[i]};
    }
    auto* Resultado = new CERT_CHAIN_CONTEXT;
    Resultado->cChain = 1;
    Resultado->rgpChain = new CERT_SIMPLE_CHAIN* [1] { Simples };
    *Cadeia = Resultado;
    return true;
}

void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT Cadeia) {
    if (!Cadeia) {
        return;
    }
    for (DWORD c = 0; c < Cadeia->cChain; ++c) {
        CERT_SIMPLE_CHAIN* Simples = Cadeia->rgpChain[c];
        for (DWORD e = 0; e < Simples->cElement; ++e) {
            // Each element holds its own reference, so the caller's context outlives the chain.
            // The reference is dropped before the element that stores the pointer is deleted.
            CertFreeCertificateContext(Simples->rgpElement[e]->pCertContext);
            delete Simples->rgpElement[e];
        }
        delete[] Simples->rgpElement;
        delete Simples;
    }
    delete[] Cadeia->rgpChain;
    delete Cadeia;
}

// Returns a length that counts the final zero, and 0 for arguments it does not take. For CN=Test,
// a null buffer gives 8; a buffer of 4 receives CN= with its zero and the call returns 4.
DWORD CertNameToStrA(DWORD, PCCERT_CONTEXT Contexto, NameOf Qual, DWORD Tipo, char* Destino, DWORD Tamanho) {
    if (!Contexto || Tipo != CERT_X500_NAME_STR) {
        Falha(ERROR_INVALID_PARAMETER);
        return 0;
    }
    X509* Certificado = Contexto->Certificate.get();
    const std::string Texto = NomeX500(Qual == NameOf::Subject ? X509_get_subject_name(Certificado)
                                                               : X509_get_issuer_name(Certificado));
    if (!Destino || Tamanho == 0) {
        return static_cast<DWORD>(Texto.size() + 1);
    }
    // Cut to the buffer, as the platform does.
    const std::size_t Copiados = std::min<std::size_t>(Texto.size(), Tamanho - 1);
    std::memcpy(Destino, Texto.data(), Copiados);
    Destino[Copiados] = '\0';
    return static_cast<DWORD>(Copiados + 1);
}

const CERT_EXTENSION* CertFindExtension(const char* Oid, PCCERT_CONTEXT Contexto) {
    if (!Contexto || !Oid) {
        return nullptr;
    }
    // The extensions are read once per context and kept with it.
    if (!Contexto->ExtensionsRead) {
        const X509* Certificado = Contexto->Certificate.get();
        for (int i = 0; i < X509_get_ext_count(Certificado); ++i) {
            X509_EXTENSION* Extensao = X509_get_ext(Certificado, i);
            char Texto[128];
            OBJ_obj2txt(Texto, sizeof(Texto), X509_EXTENSION_get_object(Extensao), 1);
            const ASN1_OCTET_STRING* Valor = X509_EXTENSION_get_data(Extensao);
            Contexto->ExtensionBytes.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(Valor)),
                                                  static_cast<std::size_t>(ASN1_STRING_length(Valor)));
            Contexto->Extensions.push_back(CERT_EXTENSION{Texto, {}});
        }
        // The pointers are taken in a second pass, once ExtensionBytes has stopped growing: growth
        // may move the strings and leave earlier pointers behind.
        for (std::size_t i = 0; i < Contexto->Extensions.size(); ++i) {
            Contexto->Extensions[i].Value.cbData = static_cast<DWORD>(Contexto->ExtensionBytes[i].size());
            Contexto->Extensions[i].Value.pbData =
                reinterpret_cast<BYTE*>(Contexto->ExtensionBytes[i].data());
        }
        Contexto->ExtensionsRead = true;
    }
    for (const auto& Extensao : Contexto->Extensions) {
        if (Extensao.pszObjId == Oid) {
            return &Extensao;
        }
    }
    return nullptr;
}

// Decodes alternative names and no other structure. With a null Destino it stores the needed size,
// and a short buffer is refused before anything is written. On success all pointers in the result
// lead into the caller's buffer, so it is freed as one block and cannot be copied elsewhere byte
// by byte.
bool CryptDecodeObject(DWORD, const char* Estrutura, const BYTE* Dados, DWORD TamanhoDados, DWORD,
                       void* Destino, DWORD* Tamanho) {
    if (!Estrutura || std::strcmp(Estrutura, X509_ALTERNATE_NAME) != 0 || !Tamanho) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    const unsigned char* p = Dados;
    GENERAL_NAMES* Nomes = Dados ? d2i_GENERAL_NAMES(nullptr, &p, TamanhoDados) : nullptr;
    if (!Nomes) {
        return Falha(CRYPT_E_ASN1_BADTAG);
    }
    // Everything in the caller's one buffer: the info, the entries, the other names, then their OIDs
    // and values.
    struct Outro {
        std::string Oid;
        std::string Valor;
    };
    std::vector<std::pair<DWORD, int>> Entradas;  // choice, index into Outros or -1
    std::vector<Outro> Outros;
    for (int i = 0; i < sk_GENERAL_NAME_num(Nomes); ++i) {
        const GENERAL_NAME* Nome = sk_GENERAL_NAME_value(Nomes, i);
        if (Nome->type != GEN_OTHERNAME) {
            // The platform's numbers are OpenSSL's plus one: GEN_DNS is 2 and the DNS choice is 3.
            // Just the kind is passed on for these names, not their content.
            Entradas.emplace_back(static_cast<DWORD>(Nome->type + 1), -1);
            continue;
        }
        char Texto[128];
        OBJ_obj2txt(Texto, sizeof(Texto), Nome->d.otherName->type_id, 1);
        unsigned char* Der = nullptr;
        // The whole encoding of the value, tag and length included, so the reader still has to
        // unwrap it.
        const int n = i2d_ASN1_TYPE(Nome->d.otherName->value, &Der);
        Outros.push_back({Texto, n > 0 ? std::string(reinterpret_cast<char*>(Der), n) : std::string()});
        OPENSSL_free(Der);
        // An index and not a pointer, because Outros may still move while it grows.
        Entradas.emplace_back(CERT_ALT_NAME_OTHER_NAME, static_cast<int>(Outros.size() - 1));
    }
    GENERAL_NAMES_free(Nomes);
    ERR_clear_error();

    const auto Alinhar = [](std::size_t n) {
        // Rounds up to a multiple of the strictest alignment, a power of two: with 16, a size of
        // 20 becomes 32 and 32 stays 32.
        return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    };
    // This sum has to match the layout written below step by step. OIDs and values come last
    // because bytes need no alignment.
    std::size_t Necessario = Alinhar(sizeof(CERT_ALT_NAME_INFO)) +
                             Alinhar(sizeof(CERT_ALT_NAME_ENTRY) * Entradas.size()) +
                             Alinhar(sizeof(CERT_OTHER_NAME) * Outros.size());
    for (const auto& o : Outros) {
        Necessario += o.Oid.size() + 1 + o.Valor.size();
    }
    if (!Destino) {
        *Tamanho = static_cast<DWORD>(Necessario);
        return true;
    }
    if (*Tamanho < Necessario) {
        *Tamanho = static_cast<DWORD>(Necessario);
        return Falha(ERROR_MORE_DATA);
    }
    auto* Base = static_cast<char*>(Destino);
    // The offsets are aligned relative to Base, so the buffer itself must be aligned as malloc
    // would do it.
    auto* Info = new (Base) CERT_ALT_NAME_INFO;
    char* Livre = Base + Alinhar(sizeof(CERT_ALT_NAME_INFO));
    auto* Itens = reinterpret_cast<CERT_ALT_NAME_ENTRY*>(Livre);
    Livre += Alinhar(sizeof(CERT_ALT_NAME_ENTRY) * Entradas.size());
    auto* Outras = reinterpret_cast<CERT_OTHER_NAME*>(Livre);
    Livre += Alinhar(sizeof(CERT_OTHER_NAME) * Outros.size());
    for (std::size_t i = 0; i < Outros.size(); ++i) {
        auto* Outra = new (&Outras[i]) CERT_OTHER_NAME;
        // The OID takes its final zero along; the value has none and is delimited by cbData alone.
        std::memcpy(Livre, Outros[i].Oid.c_str(), Outros[i].Oid.size() + 1);
        Outra->pszObjId = Livre;
        Livre += Outros[i].Oid.size() + 1;
        std::memcpy(Livre, Outros[i].Valor.data(), Outros[i].Valor.size());
        Outra->Value.pbData = reinterpret_cast<BYTE*>(Livre);
        Outra->Value.cbData = static_cast<DWORD>(Outros[i].Valor.size());
        Livre += Outros[i].Valor.size();
    }
    for (std::size_t i = 0; i < Entradas.size(); ++i) {
        auto* Item = new (&Itens[i]) CERT_ALT_NAME_ENTRY;
        Item->dwAltNameChoice = Entradas[i].first;
        // Now that the other names have their final places, the saved index can become a pointer.
        Item->pOtherName = Entradas[i].second >= 0 ? &Outras[Entradas[i].second] : nullptr;
    }
    Info->cAltEntry = static_cast<DWORD>(Entradas.size());
    Info->rgAltEntry = Itens;
    *Tamanho = static_cast<DWORD>(Necessario);
    return true;
}

// A null context is reported like a date that cannot be read, and Local then stays untouched.
bool CertNotAfterLocal(PCCERT_CONTEXT Contexto, TDateTime& Local) {
    std::tm Partes{};
    if (!Contexto || ASN1_TIME_to_tm(X509_get0_notAfter(Contexto->Certificate.get()), &Partes) != 1) {
        return Falha(CRYPT_E_ASN1_BADTAG);
    }
    const std::time_t Utc = timegm(&Partes);
    std::tm Hora{};
    localtime_r(&Utc, &Hora);
    // timegm on the local clock parts yields a number that shows local time when read as UTC: an
    // expiry at 15:00 UTC in a zone three hours behind gives 12:00. The offset is the one in force
    // on the expiry date, not today's.
    Local = UnixToDateTime(static_cast<std::int64_t>(timegm(&Hora)));
    return true;
}

std::string CertSerialNumberBlob(PCCERT_CONTEXT Contexto) {
    if (!Contexto) {
        return "";
    }
    const ASN1_INTEGER* Serie = X509_get0_serialNumber(Contexto->Certificate.get());
    std::string Bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(Serie)),
                      static_cast<std::size_t>(ASN1_STRING_length(Serie)));
    // OpenSSL holds the number with its most significant byte first, while the blob starts with
    // the least significant: 0x0102 becomes the bytes 02 01. The string may contain zero bytes, so
    // its size counts and not a terminator.
    std::reverse(Bytes.begin(), Bytes.end());
    return Bytes;
}

std::string CertSerialNumberText(PCCERT_CONTEXT Contexto) {
    static const char Digitos[] = "0123456789ABCDEF";
    const std::string Blob = CertSerialNumberBlob(Contexto);
    std::string Texto;
    // Walking the blob backwards restores the usual reading order. Two digits per byte keep inner
    // zeros: the bytes 02 01 give 0102. A null context gives an empty text.
    for (auto i = Blob.rbegin(); i != Blob.rend(); ++i) {
        const auto Byte = static_cast<unsigned char>(*i);
        Texto += Digitos[Byte >> 4];
        Texto += Digitos[Byte & 0x0F];
    }
    return Texto;
}

// Gives out just verification contexts, which start without a key; CryptImportKey can add one.
// Keys tied to a certificate come through CryptAcquireCertificatePrivateKey.
bool CryptAcquireContextA(HCRYPTPROV* Prov, const char*, const char*, DWORD Tipo, DWORD Flags) {
    if (!Prov || Tipo != PROV_RSA_AES || !(Flags & CRYPT_VERIFYCONTEXT)) {
        return Falha(NTE_KEYSET_NOT_DEF);
    }
    *Prov = reinterpret_cast<HCRYPTPROV>(new Provider);
    return true;
}

// Call it after the last use of the keys and hashes made from the provider, as they point to it.
// An imported key is freed here, whereas a certificate's key holder lives on while a context
// shares it.
bool CryptReleaseContext(HCRYPTPROV Prov, DWORD) {
    delete reinterpret_cast<Provider*>(Prov);
    return true;
}

bool CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT Contexto, DWORD, void*, HCRYPTPROV* Prov,
                                       DWORD* EspecChave, bool* Liberar) {
    if (!Contexto || !Prov) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    if (!Contexto->Key) {
        return Falha(CRYPT_E_NO_KEY_PROPERTY);
    }
    auto* Novo = new Provider;
    // Shares the holder, so the provider keeps working after the certificate context is freed.
    Novo->Chave = Contexto->Key;
    *Prov = reinterpret_cast<HCRYPTPROV>(Novo);
    if (EspecChave) {
        *EspecChave = AT_KEYEXCHANGE;
    }
    // Tells the caller that the provider is its own to release; each call makes a new one.
    if (Liberar) {
        *Liberar = true;
    }
    return true;
}

bool CryptGetProvParam(HCRYPTPROV Prov, DWORD Param, BYTE* Dados, DWORD* Tamanho, DWORD) {
    const auto* Provedor = reinterpret_cast<Provider*>(Prov);
    if (!Provedor || Param != PP_IMPTYPE || !Tamanho) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // A null buffer is a question about the size and succeeds; a short one fails, with the size
    // stored in both cases.
    if (!Dados || *Tamanho < sizeof(DWORD)) {
        *Tamanho = sizeof(DWORD);
        return Dados ? Falha(ERROR_MORE_DATA) : true;
    }
    // A provider without a certificate's key counts as software.
    const DWORD Tipo =
        Provedor->Chave && Provedor->Chave->Hardware() ? CRYPT_IMPL_HARDWARE : CRYPT_IMPL_SOFTWARE;
    std::memcpy(Dados, &Tipo, sizeof(Tipo));
    *Tamanho = sizeof(DWORD);
    return true;
}

bool CryptSetProvParam(HCRYPTPROV Prov, DWORD Param, const BYTE* Dados, DWORD) {
    auto* Provedor = reinterpret_cast<Provider*>(Prov);
    if (!Provedor || !Dados || (Param != PP_KEYEXCHANGE_PIN && Param != PP_SIGNATURE_PIN)) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // The PIN goes to the certificate's key holder; a verification context has none, even after an
    // import.
    if (!Provedor->Chave) {
        return Falha(NTE_BAD_KEYSET);
    }
    // No length comes with the PIN, so it is read up to its final zero.
    std::string Pin(reinterpret_cast<const char*>(Dados));
    const unsigned long Resultado = Provedor->Chave->Login(Pin);
    // Wiped before the result is looked at, so every branch below leaves without the copy.
    OPENSSL_cleanse(Pin.data(), Pin.size());
    switch (Resultado) {
        case pkcs11::CKR_OK:
            return true;
        // A wrong PIN and a blocked one stay apart, so the caller knows whether asking again makes
        // sense.
        case pkcs11::CKR_PIN_INCORRECT:
            return Falha(SCARD_W_WRONG_CHV);
        case pkcs11::CKR_PIN_LOCKED:
            return Falha(SCARD_W_CHV_BLOCKED);
        case pkcs11::CKR_TOKEN_NOT_PRESENT:
        case pkcs11::CKR_DEVICE_REMOVED:
            return Falha(SCARD_E_NO_SMARTCARD);
        default:
            return Falha(NTE_FAIL);
    }
}

bool CryptGetUserKey(HCRYPTPROV Prov, DWORD, HCRYPTKEY* Chave) {
    auto* Provedor = reinterpret_cast<Provider*>(Prov);
    if (!Provedor || !Chave) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    EVP_PKEY* Assinante = Provedor->Assinante();
    if (!Assinante) {
        return Falha(NTE_NO_KEY);
    }
    // An imported key may go out again, since the caller supplied it; otherwise the key's holder
    // decides.
    const bool Exportavel = Provedor->Importada || (Provedor->Chave && Provedor->Chave->Exportable());
    *Chave = reinterpret_cast<HCRYPTKEY>(new KeyHandle{Provedor, Assinante, Exportavel});
    return true;
}

// The private-key blob of this layer is the key's DER encoding.
bool CryptExportKey(HCRYPTKEY Chave, HCRYPTKEY, DWORD TipoBlob, DWORD, BYTE* Dados, DWORD* Tamanho) {
    const auto* Handle = reinterpret_cast<KeyHandle*>(Chave);
    if (!Handle || !Tamanho || TipoBlob != PRIVATEKEYBLOB) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // Checked before the size query is answered, so a refused key does not even reveal its length.
    if (!Handle->Exportavel) {
        return Falha(NTE_BAD_KEY_STATE);
    }
    const int n = i2d_PrivateKey(Handle->Chave, nullptr);
    if (n <= 0) {
        return Falha(NTE_BAD_KEY_STATE);
    }
    if (!Dados) {
        *Tamanho = static_cast<DWORD>(n);
        return true;
    }
    if (*Tamanho < static_cast<DWORD>(n)) {
        *Tamanho = static_cast<DWORD>(n);
        return Falha(ERROR_MORE_DATA);
    }
    // The encoder moves the pointer past what it wrote, so Dados is not passed directly.
    unsigned char* p = Dados;
    i2d_PrivateKey(Handle->Chave, &p);
    *Tamanho = static_cast<DWORD>(n);
    return true;
}

bool CryptImportKey(HCRYPTPROV Prov, const BYTE* Dados, DWORD Tamanho, HCRYPTKEY, DWORD, HCRYPTKEY* Chave) {
    auto* Provedor = reinterpret_cast<Provider*>(Prov);
    if (!Provedor || !Dados || !Chave) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    const unsigned char* p = Dados;
    // Finds the key type from the DER itself, so what CryptExportKey writes can be read back.
    pkcs11::PKeyPtr Lida(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(Tamanho)));
    if (!Lida) {
        return Falha(NTE_BAD_DATA);
    }
    // The provider owns the key and the handle merely points to it: CryptDestroyKey leaves the key
    // in place, and hashes of this provider now sign with it. An earlier imported key is freed
    // here.
    Provedor->Importada = std::move(Lida);
    *Chave = reinterpret_cast<HCRYPTKEY>(new KeyHandle{Provedor, Provedor->Importada.get(), true});
    return true;
}

bool CryptDestroyKey(HCRYPTKEY Chave) {
    delete reinterpret_cast<KeyHandle*>(Chave);
    return true;
}

bool CryptCreateHash(HCRYPTPROV Prov, ALG_ID Algoritmo, HCRYPTKEY, DWORD, HCRYPTHASH* Hash) {
    auto* Provedor = reinterpret_cast<Provider*>(Prov);
    if (!Provedor || !Hash) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    const EVP_MD* Resumo = ResumoDe(Algoritmo);
    if (!Resumo) {
        return Falha(NTE_BAD_ALGID);
    }
    // Held by a unique_ptr until setup has succeeded, so a refused digest leaves nothing behind.
    auto Novo = std::make_unique<HashHandle>(HashHandle{Provedor, Resumo, {EVP_MD_CTX_new(), {}}});
    if (!Novo->Ctx || EVP_DigestInit_ex(Novo->Ctx.get(), Resumo, nullptr) != 1) {
        // The library refuses the algorithm (legacy digests are not loaded by default).
        return Falha(NTE_BAD_ALGID);
    }
    *Hash = reinterpret_cast<HCRYPTHASH>(Novo.release());
    return true;
}

bool CryptHashData(HCRYPTHASH Hash, const BYTE* Dados, DWORD Tamanho, DWORD) {
    auto* Handle = reinterpret_cast<HashHandle*>(Hash);
    // A null pointer is fine for zero bytes, so empty input can be hashed.
    if (!Handle || (!Dados && Tamanho > 0)) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    return EVP_DigestUpdate(Handle->Ctx.get(), Dados, Tamanho) == 1 ? true : Falha(NTE_BAD_DATA);
}

namespace {

// The value so far, the hash staying open.
bool ValorDoResumo(const HashHandle& Handle, unsigned char* Valor, unsigned int& Tamanho) {
    // Finishing a digest closes its context, so a copy is finished instead. That lets a caller
    // read the value, sign, and even add more data with one and the same handle.
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> Copia(EVP_MD_CTX_new());
    return Copia && EVP_MD_CTX_copy_ex(Copia.get(), Handle.Ctx.get()) == 1 &&
           EVP_DigestFinal_ex(Copia.get(), Valor, &Tamanho) == 1;
}

struct PKeyCtxFree {
    void operator()(EVP_PKEY_CTX* Ctx) const { EVP_PKEY_CTX_free(Ctx); }
};

}  // namespace

bool CryptGetHashParam(HCRYPTHASH Hash, DWORD Param, BYTE* Dados, DWORD* Tamanho, DWORD) {
    const auto* Handle = reinterpret_cast<HashHandle*>(Hash);
    if (!Handle || Param != HP_HASHVAL || !Tamanho) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    // The size is fixed by the digest, 32 bytes for SHA-256, so the query needs no hashing.
    const auto n = static_cast<DWORD>(EVP_MD_get_size(Handle->Resumo));
    if (!Dados || *Tamanho < n) {
        *Tamanho = n;
        return Dados ? Falha(ERROR_MORE_DATA) : true;
    }
    unsigned int Escritos = 0;
    if (!ValorDoResumo(*Handle, Dados, Escritos)) {
        return Falha(NTE_BAD_DATA);
    }
    *Tamanho = Escritos;
    return true;
}

// Signs the value of the data hashed so far with the key of the hash's provider. A null buffer
// asks for the size and leaves the token or key unused.
bool CryptSignHashA(HCRYPTHASH Hash, DWORD, const char*, DWORD, BYTE* Assinatura, DWORD* Tamanho) {
    const auto* Handle = reinterpret_cast<HashHandle*>(Hash);
    if (!Handle || !Tamanho) {
        return Falha(ERROR_INVALID_PARAMETER);
    }
    EVP_PKEY* Chave = Handle->Dono->Assinante();
    if (!Chave) {
        return Falha(NTE_NO_KEY);
    }
    // The upper bound for a signature: 256 bytes for a 2048-bit RSA key. The size really written
    // is stored at the end.
    const auto n = static_cast<DWORD>(EVP_PKEY_get_size(Chave));
    if (!Assinatura || *Tamanho < n) {
        *Tamanho = n;
        return Assinatura ? Falha(ERROR_MORE_DATA) : true;
    }
    unsigned char Valor[EVP_MAX_MD_SIZE];
    unsigned int TamanhoValor = 0;
    const std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree> Ctx(EVP_PKEY_CTX_new(Chave, nullptr));
    std::size_t Escritos = *Tamanho;
    // The order matters: signing must be initialised before padding and digest can be set. Naming
    // the digest makes the library wrap the value with its algorithm identifier, as PKCS#1 v1.5
    // requires. A key that is not RSA fails at the padding step. Every failure here, a refusal by
    // the token included, ends in the same code.
    if (!ValorDoResumo(*Handle, Valor, TamanhoValor) || !Ctx || EVP_PKEY_sign_init(Ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(Ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(Ctx.get(), Handle->Resumo) != 1 ||
        EVP_PKEY_sign(Ctx.get(), Assinatura, &Escritos, Valor, TamanhoValor) != 1) {
        return Falha(NTE_BAD_SIGNATURE);
    }
    // Least significant byte first, as the platform gives signatures.
    std::reverse(Assinatura, Assinatura + Escritos);
    *Tamanho = static_cast<DWORD>(Escritos);
    return true;
}

// Does not touch the provider, so a hash may be destroyed before or after it.
bool CryptDestroyHash(HCRYPTHASH Hash) {
    delete reinterpret_cast<HashHandle*>(Hash);
    return true;
}

}  // namespace wincrypt
