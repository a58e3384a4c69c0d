#pragma once

#include <memory>

#include "documents/dcxConversao.h"
#include "documents/dcxConversaoNFe.h"
#include "documents/dcxEventoNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"
#include "webservices/VornDFeWebService.h"

class TVornNFe;
class TConfiguracoesNFe;
class TNotasFiscais;
class TEventoNFe;
class TRetEventoNFe;
class TDownloadNFe;

// What the NF-e component is doing; the ordinals are stored and compared, 5 and 10 are never used.
enum TStatusNFe {
    stOcioso = 0,
    stStatusServico = 1,
    stRecepcao = 2,
    stRetRecepcao = 3,
    stConsulta = 4,
    stInutilizacao = 6,
    stRecibo = 7,
    stCadastro = 8,
    stEmail = 9,
    stEventoNFe = 11,
    stConsNFeDest = 12,
    stDownloadNFe = 13,
    stAdmCSCNFCe = 14,
    stDistDFeInt = 15,
    stEnvioWebService = 16
};

// What every NF-e service shares: its layout names it in the address book, its status is shown while
// it runs, and the 4.00 layout's TLS and header rules hold for the call only.
class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeWebService"; }
    void Limpar() override;

    TStatusNFe Status = stOcioso;
    TLayoutServico Layout = loStatusServico;

protected:
    TVornNFe& FOwnerNFe;
    TConfiguracoesNFe& FConfiguracoesNFe;

    void Preparar() override;
    void DefinirURL() override;
    void Concluir() override;
    AnsiString GerarVersaoDadosSoap() override;
    // URL and VersaoDados of the layout's service in the section of that model, authority and
    // environment, from the configured layout version down.
    void LocalizarServico(const AnsiString& Modelo, const AnsiString& UF, TdcxTipoAmbiente Ambiente);
    // For an answer of which nothing could be read (no status code): Mensagem says what was wrong, so
    // that the failure never reaches the user without a text.
    void ExplicarRespostaIlegivel(const AnsiString& ElementoResultado);

private:
    TSSLType FSSLTypeAnterior = LT_all;
    AnsiString FElementoCabecalhoAnterior;
};

class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeStatusServico"; }
};

// Services that work on the component's loaded NF-e list.
class TNFeRecepcao : public TNFeWebService {
public:
    TNFeRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRecepcao"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeRetRecepcao : public TNFeWebService {
public:
    TNFeRetRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRetRecepcao"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeRecibo : public TNFeWebService {
public:
    TNFeRecibo(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRecibo"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

// Protocol query of one access key.
class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeConsulta"; }

    AnsiString chNFe;  // the key to query
    AnsiString nProt;  // the protocol number the answer gave

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeInutilizacao"; }
};

class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeConsultaCadastro"; }
};

// Event reception: sends the component's event batch, each event signed on its own, and builds the
// distribution document of every event the authority registered.
class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(TVornNFe& AOwner, TEventoNFe& AEvento);
    ~TNFeEnvEvento() override;
    AnsiString ClassName() const override { return "TNFeEnvEvento"; }
    void Limpar() override;

    // The event folder for the type of the batch's first event and the given CNPJ.
    AnsiString PastaEvento(const AnsiString& ACNPJ);

    int idLote = 0;  // set by the component before each call
    TEventoNFe& LoteEvento;
    int cStat = 0;
    AnsiString xMotivo;
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString CNPJ;  // the first event's author: selects the folder of the saved files
    TRetEventoNFe& RetornoEvento() { return *FRetornoEvento; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void GravarPedido() override;
    void GravarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetEventoNFe> FRetornoEvento;

    AnsiString AssinarEventos(const AnsiString& Eventos);
    AnsiString MontarProcEvento(std::size_t IndiceEvento, std::size_t IndiceRetorno);
    void GravarProcEvento(TInfEventoCollectionItem& Evento, TRetInfEvento& Retorno, const AnsiString& Texto);
};

class TNFeConsNFeDest : public TNFeWebService {
public:
    explicit TNFeConsNFeDest(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeConsNFeDest"; }
};

// Download of authorised NF-e by access key; every delivered NF-e is saved as key + "-nfe.xml".
class TNFeDownloadNFe : public TNFeWebService {
public:
    TNFeDownloadNFe(TVornNFe& AOwner, TDownloadNFe& ADownload);
    ~TNFeDownloadNFe() override;
    AnsiString ClassName() const override { return "TNFeDownloadNFe"; }
    void Limpar() override;

    // The folder of one delivered NF-e: the download folder for the issuer's CNPJ and the issue date
    // (with EmissaoPathNFe) or today.
    AnsiString PastaDownload(const TRetNFeCollectionItem& Item);

    TDownloadNFe& PedidoDownload;
    TRetDownloadNFe& RetornoDownload() { return *FRetornoDownload; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TRetDownloadNFe> FRetornoDownload;

    void GravarNFe(const TRetNFeCollectionItem& Item);
};

class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TAdministrarCSCNFCe"; }
};

class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TDistribuicaoDFe"; }
};

class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeEnvioWebService"; }
};

// One object of each NF-e service, created with the component and reused for every call.
class TWebServices {
public:
    explicit TWebServices(TVornNFe& AOwner);
    ~TWebServices();
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TNFeStatusServico& NFeStatusServico() { return *FNFeStatusServico; }
    TNFeRecepcao& NFeRecepcao() { return *FNFeRecepcao; }
    TNFeRetRecepcao& NFeRetRecepcao() { return *FNFeRetRecepcao; }
    TNFeRecibo& NFeRecibo() { return *FNFeRecibo; }
    TNFeConsulta& NFeConsulta() { return *FNFeConsulta; }
    TNFeInutilizacao& NFeInutilizacao() { return *FNFeInutilizacao; }
    TNFeConsultaCadastro& NFeConsultaCadastro() { return *FNFeConsultaCadastro; }
    TNFeEnvEvento& NFeEnvEvento() { return *FNFeEnvEvento; }
    TNFeConsNFeDest& NFeConsNFeDest() { return *FNFeConsNFeDest; }
    TNFeDownloadNFe& NFeDownloadNFe() { return *FNFeDownloadNFe; }
    TAdministrarCSCNFCe& AdministrarCSC() { return *FAdministrarCSC; }
    TDistribuicaoDFe& DistribuicaoDFe() { return *FDistribuicaoDFe; }
    TNFeEnvioWebService& NFeEnvioWebService() { return *FNFeEnvioWebService; }

private:
    std::unique_ptr<TNFeStatusServico> FNFeStatusServico;
    std::unique_ptr<TNFeRecepcao> FNFeRecepcao;
    std::unique_ptr<TNFeRetRecepcao> FNFeRetRecepcao;
    std::unique_ptr<TNFeRecibo> FNFeRecibo;
    std::unique_ptr<TNFeConsulta> FNFeConsulta;
    std::unique_ptr<TNFeInutilizacao> FNFeInutilizacao;
    std::unique_ptr<TNFeConsultaCadastro> FNFeConsultaCadastro;
    std::unique_ptr<TNFeEnvEvento> FNFeEnvEvento;
    std::unique_ptr<TNFeConsNFeDest> FNFeConsNFeDest;
    std::unique_ptr<TNFeDownloadNFe> FNFeDownloadNFe;
    std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSC;
    std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
    std::unique_ptr<TNFeEnvioWebService> FNFeEnvioWebService;
};
