#pragma once

#include <array>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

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

    const char* c_str() const { return FTexto.c_str(); }

private:
    std::string FTexto;
};

// SHA-256 of PKCS#12 bytes and the password that opens them: what was read from them can be kept and
// told apart from other data, or the same data under another password, without a copy of either.
using ResumoPKCS12 = std::array<unsigned char, 32>;
ResumoPKCS12 ResumirPKCS12(std::string_view Dados, const Pkcs12Password& Senha);

// Certificate back-end over a PKCS#12 file (ArquivoPFX) or PKCS#12 bytes (DadosPFX) and the facade's
// Senha. Cannot load by serial number and has no selection dialog.
class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL& ADFeSSL);
    ~TDFeOpenSSL() override;

    AnsiString ClassName() const override { return "TDFeOpenSSL"; }

    // The certificate as a platform context, imported from DadosPFX on first demand.
    wincrypt::PCCERT_CONTEXT ContextoCertificado() override;
    AnsiString CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
    void CarregarCertificado() override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const AnsiString& DadosX509) override;

    // The loaded private key and certificate, owned by the back-end and valid until it unloads; null
    // when unloaded (no key after CarregarCertificadoPublico). For transports that present the client
    // certificate from memory.
    EVP_PKEY* PrivateKey() const { return FChavePrivada.get(); }
    X509* Certificate() const { return FCertificado.get(); }

private:
    struct PKeyDeleter {
        void operator()(EVP_PKEY* Chave) const { EVP_PKEY_free(Chave); }
    };
    struct X509Deleter {
        void operator()(X509* Certificado) const { X509_free(Certificado); }
    };

    std::unique_ptr<EVP_PKEY, PKeyDeleter> FChavePrivada;
    std::unique_ptr<X509, X509Deleter> FCertificado;
    wincrypt::CertStorePtr FStoreContexto;
    wincrypt::CertContextPtr FContexto;

    bool LerPFX(const AnsiString& DadosPFX);
    void LerInformacoesCertificado(X509* Certificado);
};
