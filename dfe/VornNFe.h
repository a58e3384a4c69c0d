#pragma once

#include <memory>

#include "dfe/VornDFe.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/dcxConversaoNFe.h"
#include "webservices/VornNFeWebServices.h"

class TConfiguracoesNFe;
class TEventoNFe;
class TInfEvento;
class TDownloadNFe;
class TRetDownloadNFe;

// Holder of the download request document.
class TDownload {
public:
    TDownload();
    ~TDownload();
    TDownloadNFe& Download() { return *FDownload; }

private:
    std::unique_ptr<TDownloadNFe> FDownload;
};

// The NF-e component: NF-e documents, the services container, and the window's two operations.
class TVornNFe : public TVornDFe {
public:
    TVornNFe();
    ~TVornNFe() override;

    TConfiguracoesNFe& Configuracoes();
    const TConfiguracoesNFe& Configuracoes() const;

    AnsiString About() const override;
    AnsiString GetNomeModeloDFe() const override;
    AnsiString GetNameSpaceURI() const override;

    // Address-book lookups by service layout, with the configured model, UF, environment and version.
    using TVornDFe::LerServicoDeParams;
    using TVornDFe::LerVersaoDeParams;
    void LerServicoDeParams(TLayoutServico Layout, double& Versao, AnsiString& URL);
    AnsiString LerVersaoDeParams(TLayoutServico Layout);
    AnsiString GetArquivoSchema(TLayoutServico Layout, double Versao);
    AnsiString GetNomeSchema(const AnsiString& NomeServico) override;

    TNotasFiscais& NotasFiscais() { return *FNotasFiscais; }
    TEventoNFe& EventoNFe() { return *FEventoNFe; }
    TDownload& DownloadNFe() { return *FDownloadNFe; }
    TWebServices& WebServices() { return *FWebServices; }
    TRetDownloadNFe& RetDownloadNFe() { return *FRetDownloadNFe; }

    // Authority status codes of an authorised or a voided NF-e.
    static bool CstatConfirmada(int cStat);
    static bool CstatCancelada(int cStat);
    // Whether the model and layout version send invoices through the authorisation service.
    static bool UsaAutorizacao(TdcxVersaoDF VersaoDF, TdcxModeloDF ModeloDF, int cUF);

    TStatusNFe Status() const { return FStatus; }
    void SetStatus(TStatusNFe AValue);

    // Checks and completes the event batch, then sends it; false when a handled failure ended it.
    bool EnviarEvento(int IdLote);
    // With UseCurrentServices the keys go through the distribution service (consChNFe) and the result
    // stands where the download service leaves its own (DownloadThroughDistribution).
    bool Download();
    // Reports stEmail while the core sends, and stOcioso afterwards whatever the outcome.
    void EnviarEmail() override;

private:
    void ConferirComNFeCarregada(TInfEvento& Evento);

    // Declared in reverse order of destruction.
    std::unique_ptr<TRetDownloadNFe> FRetDownloadNFe;
    std::unique_ptr<TWebServices> FWebServices;
    std::unique_ptr<TDownload> FDownloadNFe;
    std::unique_ptr<TEventoNFe> FEventoNFe;
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    TStatusNFe FStatus = stOcioso;
};
