#pragma once

#include <memory>

#include "dfe/VornDFe.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/dcxConversaoNFe.h"
#include "webservices/ServiceHost.h"
#include "webservices/VornNFeWebServices.h"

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
class TVornNFe : public TVornDFe, public NFeServiceHost {
public:
    TVornNFe();
    ~TVornNFe() override;

    TConfiguracoesNFe& Configuracoes() override;
    const TConfiguracoesNFe& Configuracoes() const;
    TDFeSSL& SSL() override { return TVornDFe::SSL(); }

    AnsiString About() const override;
    AnsiString GetNomeModeloDFe() const override;
    AnsiString GetNameSpaceURI() const override;

    // Address-book lookups by service layout, with the configured model, UF, environment and version.
    using TVornDFe::LerServicoDeParams;
    using TVornDFe::LerVersaoDeParams;
    void LerServicoDeParams(TLayoutServico Layout, double& Versao, AnsiString& URL) override;
    void LerServicoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF, TdcxTipoAmbiente TipoAmbiente,
                            const AnsiString& NomeServico, double& Versao, AnsiString& URL) override;
    AnsiString LerVersaoDeParams(TLayoutServico Layout) override;
    AnsiString GetArquivoSchema(TLayoutServico Layout, double Versao) override;
    AnsiString GetNomeSchema(const AnsiString& NomeServico) override;

    TNotasFiscais& NotasFiscais() { return *FNotasFiscais; }
    TEventoNFe& EventoNFe() { return *FEventoNFe; }
    TDownload& DownloadNFe() { return *FDownloadNFe; }
    TWebServices& WebServices() { return *FWebServices; }
    TRetDownloadNFe& RetDownloadNFe() { return *FRetDownloadNFe; }

    // The code tables' rules, under the names the component gives them.
    static bool CstatConfirmada(int cStat);
    static bool CstatCancelada(int cStat);
    static bool UsaAutorizacao(TdcxVersaoDF VersaoDF, TdcxModeloDF ModeloDF, int cUF);

    TStatusNFe Status() const { return FStatus; }
    void SetStatus(TStatusNFe AValue) override;

    // The core's log, failures and saving, as the services reach them.
    void FazerLog(const AnsiString& Msg, bool& Tratado) override { TVornDFe::FazerLog(Msg, Tratado); }
    void GerarException(const AnsiString& Msg, const std::exception* E = nullptr) override {
        TVornDFe::GerarException(Msg, E);
    }
    bool Gravar(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML, const AnsiString& Caminho = "",
                bool ConteudoUTF8 = false) override {
        return TVornDFe::Gravar(NomeArquivo, ConteudoXML, Caminho, ConteudoUTF8);
    }
    bool SaveCopy(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML,
                  const AnsiString& Caminho = "", bool ConteudoUTF8 = false) override {
        return TVornDFe::SaveCopy(NomeArquivo, ConteudoXML, Caminho, ConteudoUTF8);
    }
    void TransmitFailed(int HttpError, int InternalError, const AnsiString& URL,
                        const AnsiString& DadosEnviados, const AnsiString& SoapAction, bool& Retentar,
                        bool& Tratado) override;
    void SaveDistributedDocuments(TRetDistDFeInt& Answer) override;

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
