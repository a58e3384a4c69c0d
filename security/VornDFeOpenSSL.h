#pragma once

#include <istream>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/WinCrypt.h"
#include "security/Pkcs12.h"
#include "security/VornDFeSSL.h"

// Certificate back-end over a PKCS#12 file (ArquivoPFX) or PKCS#12 bytes (DadosPFX) and the facade's
// Senha. Cannot load by serial number and has no selection dialog.
class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL& ADFeSSL);
    ~TDFeOpenSSL() override;

    AnsiString ClassName() const override { return "TDFeOpenSSL"; }
    CertificateAbilities Abilities() const override;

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
    EvpPkeyPtr FChavePrivada;
    X509Ptr FCertificado;
    wincrypt::CertStorePtr FStoreContexto;
    wincrypt::CertContextPtr FContexto;

    bool LerPFX(const AnsiString& DadosPFX);
    void LerInformacoesCertificado(X509* Certificado);
};
