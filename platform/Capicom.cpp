/*
 * Offers certificates, their extensions and certificate stores as objects over the wincrypt
 * functions. A Certificate holds its context through ContextRef, which counts references, so it
 * outlives the store it was read from. Certificates come from a file through Load or from an
 * opened Store, and Select lets the user pick one of a list. Errors are raised as EOleException,
 * with the last error code when a wincrypt call fails; code that detects a problem itself must set
 * that code before calling FalhaCom.
 */
#include "platform/Capicom.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/Com.h"
#include "platform/CryptUI.h"
#include "platform/FileNames.h"
#include "platform/Pkcs11Token.h"

namespace capicom {

namespace {

std::string HexCodigo(wincrypt::DWORD Codigo) {
    // Eight digits and the terminator take 9 of the 12 bytes.
    char Texto[12];
    std::snprintf(Texto, sizeof(Texto), "%08X", Codigo);
    return Texto;
}

[[noreturn]] void FalhaCom(const std::string& Operacao) {
    // The code is read first, before another call can change it. For a missing file Load sets
    // ERROR_FILE_NOT_FOUND, which is 2, and the text ends in "$00000002".
    const wincrypt::DWORD Codigo = wincrypt::GetLastError();
    throw com::EOleException(static_cast<com::HRESULT>(Codigo),
                             Operacao + " falhou. Erro: $" + HexCodigo(Codigo));
}

// Bytes as the formatted text shows them: lower-case pairs separated by blanks.
std::string Hex(std::string_view Bytes) {
    static const char Digitos[] = "0123456789abcdef";
    std::string Texto;
    for (const char c : Bytes) {
        if (!Texto.empty()) {
            Texto += ' ';
        }
        // Plain char may be signed, and a byte such as 0xA3 would then give a negative index; as
        // unsigned it splits into 10 and 3 and is written "a3".
        const auto Byte = static_cast<unsigned char>(c);
        Texto += Digitos[Byte >> 4];
        Texto += Digitos[Byte & 0x0F];
    }
    return Texto;
}

// Other names as "Other Name:" followed by "OID=value bytes in hexadecimal"; other kinds by number.
std::string FormatarNomeAlternativo(const std::string& Der, bool MultiLinhas) {
    wincrypt::DWORD Tamanho = 0;
    const auto* Dados = reinterpret_cast<const wincrypt::BYTE*>(Der.data());
    const auto n = static_cast<wincrypt::DWORD>(Der.size());
    // The first call has no buffer and only asks for the size; the second one decodes. Data that
    // is not a valid alternative name is shown as plain hexadecimal instead of failing.
    if (!wincrypt::CryptDecodeObject(0, wincrypt::X509_ALTERNATE_NAME, Dados, n, 0, nullptr, &Tamanho)) {
        return Hex(Der);
    }
    // Allocated in units of max_align_t so that the structure read from it is properly aligned.
    // The division rounds down and the added unit covers the rest: 40 bytes in units of 16 give 3
    // units, or 48 bytes.
    std::vector<std::max_align_t> Buffer(Tamanho / sizeof(std::max_align_t) + 1);
    if (!wincrypt::CryptDecodeObject(0, wincrypt::X509_ALTERNATE_NAME, Dados, n, 0, Buffer.data(),
                                     &Tamanho)) {
        return Hex(Der);
    }
    const auto* Info = reinterpret_cast<const wincrypt::CERT_ALT_NAME_INFO*>(Buffer.data());
    std::string Texto;
    for (wincrypt::DWORD i = 0; i < Info->cAltEntry; ++i) {
        const auto& Item = Info->rgAltEntry[i];
        if (!Texto.empty()) {
            // On one line the entries are separated by a comma; with several lines each entry ends
            // its own line further down, so nothing is put between them.
            Texto += MultiLinhas ? "" : ", ";
        }
        // pOtherName may be read only for this choice, because the entry's fields share storage. A
        // DNS name, choice 3, appears as "Alternative Name 3".
        if (Item.dwAltNameChoice == wincrypt::CERT_ALT_NAME_OTHER_NAME) {
            const std::string Valor(reinterpret_cast<const char*>(Item.pOtherName->Value.pbData),
                                    Item.pOtherName->Value.cbData);
            Texto += MultiLinhas ? "Other Name:\r\n     " : "Other Name:";
            Texto += std::string(Item.pOtherName->pszObjId) + "=" + Hex(Valor);
        } else {
            Texto += "Alternative Name " + std::to_string(Item.dwAltNameChoice);
        }
        if (MultiLinhas) {
            Texto += "\r\n";
        }
    }
    return Texto;
}

std::string Nome(wincrypt::PCCERT_CONTEXT Contexto, wincrypt::NameOf Qual) {
    char Texto[1024];
    return wincrypt::CertNameToStrA(0, Contexto, Qual, wincrypt::CERT_X500_NAME_STR, Texto, sizeof(Texto)) > 0
               ? std::string(Texto)
               : std::string();
}

}  // namespace

// Takes over the reference it is given without adding one, so a context still owned elsewhere must
// be duplicated first. Copies add their own reference, and each object releases one when it ends.
ContextRef::ContextRef(wincrypt::PCCERT_CONTEXT Contexto) : FContexto(Contexto) {}

ContextRef::ContextRef(const ContextRef& Outro)
    : FContexto(wincrypt::CertDuplicateCertificateContext(Outro.FContexto)) {}

ContextRef& ContextRef::operator=(ContextRef Outro) {
    // Outro is already a copy, so after the swap it carries the old context away and releases it.
    // Assigning an object to itself works too.
    std::swap(FContexto, Outro.FContexto);
    return *this;
}

ContextRef::~ContextRef() {
    wincrypt::CertFreeCertificateContext(FContexto);
}

bool PrivateKey::IsHardwareDevice() const {
    // An empty certificate or one without a key answers false rather than raising.
    const auto* Contexto = FCertificado.get();
    return Contexto && Contexto->Key && Contexto->Key->Hardware();
}

std::string EncodedData::Format(bool MultiLines) const {
    return FOid == wincrypt::szOID_SUBJECT_ALT_NAME2 ? FormatarNomeAlternativo(FDer, MultiLines) : Hex(FDer);
}

const Extension& Extensions::Item(int Indice) const {
    // Indexes start at 1, as in CAPICOM: 1 is the first element, while 0 and Count() + 1 raise.
    // Certificates.Item follows the same rule.
    if (Indice < 1 || Indice > Count()) {
        throw com::EOleException(static_cast<com::HRESULT>(0x80070057),
                                 A("Extensions.Item: índice fora da faixa"));
    }
    return FItens[static_cast<std::size_t>(Indice - 1)];
}

wincrypt::PCCERT_CONTEXT Certificate::Contexto() const {
    if (!FContexto.get()) {
        wincrypt::SetLastError(wincrypt::CRYPT_E_NOT_FOUND);
        FalhaCom("Certificate");
    }
    return FContexto.get();
}

void Certificate::Load(const std::string& FileName, const std::string& Password, CAPICOM_KEY_STORAGE_FLAG,
                       CAPICOM_KEY_LOCATION) {
    std::ifstream Entrada(platform::ToSystemPath(FileName), std::ios::binary);
    if (!Entrada) {
        wincrypt::SetLastError(wincrypt::ERROR_FILE_NOT_FOUND);
        FalhaCom("Certificate.Load");
    }
    std::string Bytes((std::istreambuf_iterator<char>(Entrada)), std::istreambuf_iterator<char>());
    wincrypt::CRYPT_DATA_BLOB Blob{static_cast<wincrypt::DWORD>(Bytes.size()),
                                   reinterpret_cast<wincrypt::BYTE*>(Bytes.data())};
    // The import receives the password as UTF-8, while callers give it in code page 1252; accented
    // letters would differ otherwise.
    std::string Senha = platform::Cp1252ToUtf8(Password);
    wincrypt::HCERTSTORE Store = wincrypt::PFXImportCertStore(&Blob, Senha.c_str(), 0);
    // Both buffers are wiped before the result is tested, so a failed import does not leave the
    // password or the file's bytes in them either.
    OPENSSL_cleanse(Senha.data(), Senha.size());
    OPENSSL_cleanse(Bytes.data(), Bytes.size());
    if (!Store) {
        FalhaCom("Certificate.Load");
    }
    ContextRef Achado;
    // Each step of the enumeration releases the context it is given, so the one to keep is
    // duplicated. The loop runs to its end even after a match, since leaving early would keep a
    // reference that nobody releases.
    for (auto c = wincrypt::CertEnumCertificatesInStore(Store, nullptr); c;
         c = wincrypt::CertEnumCertificatesInStore(Store, c)) {
        if (c->Key && !Achado.get()) {
            Achado = ContextRef(wincrypt::CertDuplicateCertificateContext(c));
        }
    }
    wincrypt::CertCloseStore(Store, 0);
    if (!Achado.get()) {
        wincrypt::SetLastError(wincrypt::CRYPT_E_NO_KEY_PROPERTY);
        FalhaCom("Certificate.Load");
    }
    // Assigned only after everything succeeded, so a failed Load leaves the previous certificate
    // in place.
    FContexto = Achado;
}

std::string Certificate::SerialNumber() const {
    return wincrypt::CertSerialNumberText(Contexto());
}

std::string Certificate::SubjectName() const {
    return Nome(Contexto(), wincrypt::NameOf::Subject);
}

std::string Certificate::IssuerName() const {
    return Nome(Contexto(), wincrypt::NameOf::Issuer);
}

TDateTime Certificate::ValidToDate() const {
    TDateTime Local;
    if (!wincrypt::CertNotAfterLocal(Contexto(), Local)) {
        FalhaCom("Certificate.ValidToDate");
    }
    return Local;
}

capicom::PrivateKey Certificate::PrivateKey() const {
    // Passes the holder itself rather than Contexto(), so an empty certificate does not raise
    // here.
    return capicom::PrivateKey(FContexto);
}

capicom::Extensions Certificate::Extensions() const {
    std::vector<Extension> Itens;
    const X509* Certificado = wincrypt::X509Of(Contexto());
    for (int i = 0; i < X509_get_ext_count(Certificado); ++i) {
        X509_EXTENSION* Item = X509_get_ext(Certificado, i);
        char Oid[128];
        // The final 1 asks for the dotted number instead of a name, which is the form that
        // EncodedData::Format compares to recognise the subject's alternative name.
        OBJ_obj2txt(Oid, sizeof(Oid), X509_EXTENSION_get_object(Item), 1);
        const ASN1_OCTET_STRING* Valor = X509_EXTENSION_get_data(Item);
        // OpenSSL only lends the pointer to the value, so the bytes are copied and the extension
        // no longer depends on the certificate.
        Itens.emplace_back(Oid, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(Valor)),
                                            static_cast<std::size_t>(ASN1_STRING_length(Valor))));
    }
    return capicom::Extensions(std::move(Itens));
}

const Certificate& Certificates::Item(int Indice) const {
    if (Indice < 1 || Indice > Count()) {
        throw com::EOleException(static_cast<com::HRESULT>(0x80070057),
                                 A("Certificates.Item: índice fora da faixa"));
    }
    return FItens[static_cast<std::size_t>(Indice - 1)];
}

Certificates Certificates::Select(const std::string& Title, const std::string& DisplayString, bool) const {
    std::vector<wincrypt::PCCERT_CONTEXT> Lista;
    for (const auto& Item : FItens) {
        Lista.push_back(Item.CertContext());
    }
    const auto Escolha = cryptui::SelectFromList(Lista, Title, DisplayString, 0);
    // The choice is a position in Lista, which was filled in the order of FItens, so it serves for
    // both. No choice gives an empty list, not an error.
    return Escolha ? Certificates({FItens[*Escolha]}) : Certificates();
}

Store::~Store() {
    Close();
}

void Store::Open(CAPICOM_STORE_LOCATION StoreLocation, const std::string& StoreName,
                 CAPICOM_STORE_OPEN_MODE) {
    // Releases a store opened earlier and clears the name, so after a failed Open the object is
    // closed and nameless.
    Close();
    if (StoreLocation == CAPICOM_MEMORY_STORE) {
        FStore = wincrypt::CertOpenStore(wincrypt::CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    } else {
        const wincrypt::DWORD Local = StoreLocation == CAPICOM_LOCAL_MACHINE_STORE
                                          ? wincrypt::CERT_SYSTEM_STORE_LOCAL_MACHINE
                                          : wincrypt::CERT_SYSTEM_STORE_CURRENT_USER;
        // System stores are opened for reading only, whatever mode is asked for. A location other
        // than memory or local machine means the current user.
        FStore = wincrypt::CertOpenStore(wincrypt::CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                         Local | wincrypt::CERT_STORE_READONLY_FLAG, StoreName.c_str());
    }
    if (!FStore) {
        FalhaCom("Store.Open");
    }
    FNome = StoreName;
}

capicom::Certificates Store::Certificates() const {
    std::vector<Certificate> Itens;
    for (auto c = wincrypt::CertEnumCertificatesInStore(FStore, nullptr); c;
         c = wincrypt::CertEnumCertificatesInStore(FStore, c)) {
        // Duplicated because the enumeration releases its own reference at the next step; the list
        // stays usable after Close.
        Itens.emplace_back(ContextRef(wincrypt::CertDuplicateCertificateContext(c)));
    }
    return capicom::Certificates(std::move(Itens));
}

void Store::Add(const Certificate& Certificado) {
    if (!FStore ||
        !wincrypt::CertAddCertificateContextToStore(FStore, Certificado.CertContext(),
                                                    wincrypt::CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
        FalhaCom("Store.Add");
    }
}

void Store::Close() {
    if (FStore) {
        wincrypt::CertCloseStore(FStore, 0);
        // Cleared so that a second Close, such as the destructor's after an explicit one, does not
        // release the store again.
        FStore = nullptr;
    }
    FNome.clear();
}

}  // namespace capicom
