#pragma once

#include <memory>

#include "dfe/VornDFeConfiguracoes.h"
#include "documents/dcxConversaoNFe.h"
#include "platform/Text.h"

class TGeralConfNFe : public TGeralConf {
public:
    explicit TGeralConfNFe(TConfiguracoes& AConfiguracoes);

    TdcxModeloDF ModeloDF() const { return FModeloDF; }
    void SetModeloDF(TdcxModeloDF AValue);
    int ModeloDFCodigo() const { return FModeloDFCodigo; }

    TdcxVersaoDF VersaoDF = ve310;
    bool AtualizarXMLCancelado = false;

    // Kept as a six-digit number ("1" reads "000001"); a text that is no number reads "000000".
    const AnsiString& IdCSC() const { return FIdCSC; }
    void SetIdCSC(const AnsiString& AValue);
    // Kept trimmed.
    const AnsiString& CSC() const { return FCSC; }
    void SetCSC(const AnsiString& AValue);

    bool IncluirQRCodeXMLNFCe = true;

private:
    TdcxModeloDF FModeloDF = moNFe;
    int FModeloDFCodigo = 55;
    AnsiString FIdCSC;
    AnsiString FCSC;
};

class TDownloadConfNFe {
public:
    void Assign(const TDownloadConfNFe& Source);

    // Taken from PathSalvar when empty at use.
    AnsiString PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    explicit TArquivosConfNFe(TConfiguracoes& AConfiguracoes);

    // The folders of each kind of document, built by GetPath and created when missing; a Data of 0
    // means now.

    // DownloadNFe.PathDownload (PathSalvar when empty, which it then keeps), with a sub-folder of the
    // ASCII letters and digits of xNome when SepararPorNome.
    AnsiString GetPathDownload(const AnsiString& xNome, const AnsiString& CNPJ, TDateTime Data);
    // The folder of a delivered invoice: the download folder for the issuer's CNPJ (in the key from its
    // 7th digit) and the issue date with EmissaoPathNFe, else today.
    AnsiString InvoiceDownloadFolder(const AnsiString& Chave, TDateTime Emissao);
    // PathEvento, plus the event type's short name when AdicionarLiteral.
    AnsiString GetPathEvento(TdcxTpEvento tipoEvento, const AnsiString& CNPJ, TDateTime Data);
    AnsiString GetPathInu(const AnsiString& CNPJ);
    // Modelo 55 or 65, or 0 for the component's own model; any other adds no literal, and its model
    // folder falls back to the component's model.
    AnsiString GetPathNFe(TDateTime Data, const AnsiString& CNPJ, int Modelo);

    bool EmissaoPathNFe = false;
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    AnsiString PathNFe;
    AnsiString PathInu;
    AnsiString PathEvento;

    TDownloadConfNFe& DownloadNFe() { return FDownloadNFe; }
    const TDownloadConfNFe& DownloadNFe() const { return FDownloadNFe; }

private:
    TDownloadConfNFe FDownloadNFe;
};

// The NF-e component's settings: the NF-e general and file groups, and the NF-e address book.
class TConfiguracoesNFe : public TConfiguracoes {
public:
    explicit TConfiguracoesNFe(ConfigurationOwner* AOwner);

    TGeralConfNFe& Geral() { return static_cast<TGeralConfNFe&>(TConfiguracoes::Geral()); }
    const TGeralConfNFe& Geral() const { return static_cast<const TGeralConfNFe&>(TConfiguracoes::Geral()); }
    TArquivosConfNFe& Arquivos() { return static_cast<TArquivosConfNFe&>(TConfiguracoes::Arquivos()); }
    const TArquivosConfNFe& Arquivos() const {
        return static_cast<const TArquivosConfNFe&>(TConfiguracoes::Arquivos());
    }

protected:
    std::unique_ptr<TGeralConf> CriarGeralConf() override;
    std::unique_ptr<TArquivosConf> CriarArquivosConf() override;
};
