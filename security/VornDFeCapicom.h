#pragma once

#include <memory>

#include "platform/Capicom.h"
#include "security/VornDFeWinCrypt.h"

// Certificate back-end over CAPICOM: every load is first a complete CryptoAPI load, then the CAPICOM
// certificate is found (by serial number in the store, or from the PKCS#12 file) and kept, with an
// in-memory store holding it, for the CAPICOM XML signer.
class TDFeCapicom : public TDFeWinCrypt {
public:
    explicit TDFeCapicom(TDFeSSL& ADFeSSL);
    ~TDFeCapicom() override;

    AnsiString ClassName() const override { return "TDFeCapicom"; }
    CertificateAbilities Abilities() const override;

    void CarregarCertificado() override;
    void DescarregarCertificado() override;
    AnsiString SelecionarCertificado() override;

    // The loaded certificate and the memory store "VornStore" holding it; null when unloaded.
    capicom::Certificate* Certificado() const { return FCertificado.get(); }
    capicom::Store* Store() const { return FStore.get(); }

private:
    std::unique_ptr<capicom::Certificate> FCertificado;
    std::unique_ptr<capicom::Store> FStore;

    void CarregarCertificadoCapicom();
};
