#pragma once

#include <istream>

#include "platform/WinCrypt.h"
#include "security/VornDFeSSL.h"

// Certificate back-end over the CryptoAPI: certificates of the system store (chosen by serial number or
// in the selection dialog), of a PKCS#12 file or of PKCS#12 bytes; smart-card PIN handed over once per
// process.
class TDFeWinCrypt : public TDFeSSLCryptClass {
public:
    explicit TDFeWinCrypt(TDFeSSL& ADFeSSL);
    ~TDFeWinCrypt() override;

    AnsiString ClassName() const override { return "TDFeWinCrypt"; }
    CertificateAbilities Abilities() const override;

    wincrypt::PCCERT_CONTEXT ContextoCertificado() override;
    AnsiString DadosPFXCertificado() override;
    AnsiString CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
    void CarregarCertificado() override;
    void DescarregarCertificado() override;
    AnsiString SelecionarCertificado() override;
    void LerCertificadosStore() override;
    bool CarregarCertificadoPublico(const AnsiString& DadosX509) override;

protected:
    wincrypt::CertContextPtr FpCertContext;
    wincrypt::CertStorePtr FpStore;
    AnsiString FpDadosPFX;

    void DefinirFontesDoStore() const;
    void AbrirStore();
    void CarregarDoStoreOuPFX();
    void EntregarPIN();
    void LerInformacoesCertificado(wincrypt::PCCERT_CONTEXT Contexto, bool TestarChave);
};

// The serial numbers of the A3 certificates whose PIN this process handed over, each followed by ",".
AnsiString& CertificadosA3ComPin();
