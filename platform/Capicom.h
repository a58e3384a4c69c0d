#pragma once

// The CAPICOM objects the certificate back-end and the CAPICOM XML signer use, over the CryptoAPI
// stand-in. Item indexes are 1-based. Texts are Windows-1252.

#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/WinCrypt.h"

namespace capicom {

enum CAPICOM_STORE_LOCATION {
    CAPICOM_MEMORY_STORE = 0,
    CAPICOM_LOCAL_MACHINE_STORE = 1,
    CAPICOM_CURRENT_USER_STORE = 2,
    CAPICOM_ACTIVE_DIRECTORY_USER_STORE = 3,
    CAPICOM_SMART_CARD_USER_STORE = 4
};
enum CAPICOM_STORE_OPEN_MODE {
    CAPICOM_STORE_OPEN_READ_ONLY = 0,
    CAPICOM_STORE_OPEN_READ_WRITE = 1,
    CAPICOM_STORE_OPEN_MAXIMUM_ALLOWED = 2
};
enum CAPICOM_KEY_STORAGE_FLAG { CAPICOM_KEY_STORAGE_DEFAULT = 0, CAPICOM_KEY_STORAGE_EXPORTABLE = 1 };
enum CAPICOM_KEY_LOCATION { CAPICOM_LOCAL_MACHINE_KEY = 0, CAPICOM_CURRENT_USER_KEY = 1 };

// Holds one reference to a certificate context.
class ContextRef {
public:
    ContextRef() = default;
    explicit ContextRef(wincrypt::PCCERT_CONTEXT Contexto);  // takes over the reference
    ContextRef(const ContextRef& Outro);
    ContextRef& operator=(ContextRef Outro);
    ~ContextRef();
    wincrypt::PCCERT_CONTEXT get() const { return FContexto; }

private:
    wincrypt::PCCERT_CONTEXT FContexto = nullptr;
};

class PrivateKey {
public:
    explicit PrivateKey(ContextRef Certificado) : FCertificado(std::move(Certificado)) {}
    bool IsHardwareDevice() const;

private:
    ContextRef FCertificado;
};

class EncodedData {
public:
    EncodedData(std::string Oid, std::string Der) : FOid(std::move(Oid)), FDer(std::move(Der)) {}
    // Readable text of the value; MultiLines puts each entry on a line of its own ("\r\n").
    std::string Format(bool MultiLines) const;
    const std::string& Value() const { return FDer; }

private:
    std::string FOid;
    std::string FDer;
};

class Extension {
public:
    Extension(std::string Oid, std::string Der) : FOid(Oid), FEncodedData(std::move(Oid), std::move(Der)) {}
    const std::string& OID() const { return FOid; }
    const capicom::EncodedData& EncodedData() const { return FEncodedData; }

private:
    std::string FOid;
    capicom::EncodedData FEncodedData;
};

class Extensions {
public:
    explicit Extensions(std::vector<Extension> Itens) : FItens(std::move(Itens)) {}
    int Count() const { return static_cast<int>(FItens.size()); }
    const Extension& Item(int Indice) const;

private:
    std::vector<Extension> FItens;
};

class Certificate {
public:
    Certificate() = default;
    explicit Certificate(ContextRef Contexto) : FContexto(std::move(Contexto)) {}

    // Loads a PKCS#12 file with its password; the key storage flag and location are accepted for
    // the record (keys stay in memory).
    void Load(const std::string& FileName, const std::string& Password,
              CAPICOM_KEY_STORAGE_FLAG KeyStorageFlag, CAPICOM_KEY_LOCATION KeyLocation);

    std::string SerialNumber() const;  // upper-case hexadecimal
    std::string SubjectName() const;
    std::string IssuerName() const;
    TDateTime ValidToDate() const;  // local time
    capicom::PrivateKey PrivateKey() const;
    capicom::Extensions Extensions() const;
    // The underlying CryptoAPI context, as CAPICOM's certificate context: borrowed, valid while this
    // object lives.
    wincrypt::PCCERT_CONTEXT CertContext() const { return FContexto.get(); }

private:
    ContextRef FContexto;
    wincrypt::PCCERT_CONTEXT Contexto() const;
};

class Certificates {
public:
    Certificates() = default;
    explicit Certificates(std::vector<Certificate> Itens) : FItens(std::move(Itens)) {}
    int Count() const { return static_cast<int>(FItens.size()); }
    const Certificate& Item(int Indice) const;
    // The selection dialog; an empty collection when the user cancels.
    Certificates Select(const std::string& Title, const std::string& DisplayString, bool MultiSelect) const;

private:
    std::vector<Certificate> FItens;
};

// A certificate store. CAPICOM_MEMORY_STORE opens an in-memory store of that name (the back-end's
// "VornStore", holding the loaded certificate for the XML signer).
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void Open(CAPICOM_STORE_LOCATION StoreLocation, const std::string& StoreName,
              CAPICOM_STORE_OPEN_MODE OpenMode);
    capicom::Certificates Certificates() const;
    void Add(const Certificate& Certificado);
    void Close();
    const std::string& Name() const { return FNome; }

private:
    wincrypt::HCERTSTORE FStore = nullptr;
    std::string FNome;
};

}  // namespace capicom
