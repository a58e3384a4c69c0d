#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "documents/dcxAdmCscNFCe.h"
#include "documents/dcxConsCad.h"
#include "documents/dcxConsNFeDest.h"
#include "documents/dcxConsReciNFe.h"
#include "documents/dcxConsSitNFe.h"
#include "documents/dcxConsStatServ.h"
#include "documents/dcxConversao.h"
#include "documents/dcxConversaoNFe.h"
#include "documents/dcxDistDFeInt.h"
#include "documents/dcxEnviNFe.h"
#include "documents/dcxEventoNFe.h"
#include "documents/dcxGerador.h"
#include "documents/dcxInutNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"
#include "webservices/ServiceHost.h"
#include "webservices/VornDFeWebService.h"

class TConfiguracoesNFe;
class TNotasFiscais;
class TEventoNFe;
class TRetEventoNFe;
class TDownloadNFe;

// What every NF-e service shares: its layout names it in the address book, its status is shown while
// it runs, and the 4.00 layout's TLS and header rules hold for the call only.
class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(NFeServiceHost& AOwner);
    AnsiString ClassName() const override { return "TNFeWebService"; }
    void Limpar() override;

    TStatusNFe Status = stOcioso;
    TLayoutServico Layout = loStatusServico;

protected:
    NFeServiceHost& FOwnerNFe;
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
    // What the service's Limpar sets: the status shown while it runs, its layout and the name parts of
    // its saved request and answer.
    void Identificar(TStatusNFe AStatus, TLayoutServico ALayout, const AnsiString& Envio,
                     const AnsiString& Resposta);
    // URL and VersaoDados of the layout's service at the national environment, for the configured model.
    void LocalizarNoAmbienteNacional();
    // Today's national services take TLS 1.2 and no SOAP header, for this call only.
    void PrepararServicoAtual();
    // Servico := the namespace prefix + Nome; SoapAction := Servico + Acao.
    void DefinirServico(const AnsiString& Nome, const AnsiString& Acao = "");
    // The contingency authority when one is configured, else the given UF.
    AnsiString UFDoServico(const AnsiString& UF) const;
    // Whether the state keeps the service names of its own (state 29, NF-e, layout 3.10, normal emission).
    bool NomeDoEstado29(int cUF, bool ModeloNFe) const;
    // DadosMsg of a request document written with the call's version and the configured options.
    template <typename TPedido>
    AnsiString GerarPedido(TPedido& Pedido) {
        Pedido.Versao = VersaoDados;
        AplicarOpcoesGerador(Pedido.Gerador().Opcoes);
        Pedido.MontarXML();
        return Pedido.Gerador().ArquivoFormatoXML;
    }
    // ConteudoResultado := the first of the result elements found; the answer reads it decoded, and
    // Mensagem := its xMotivo, or what made it unreadable.
    void LerResposta(const std::vector<AnsiString>& Elementos, TRetornoServico& Retorno);

private:
    TSSLType FSSLTypeAnterior = LT_all;
    AnsiString FElementoCabecalhoAnterior;
};

// Service status of the authority; optionally tunes the wait before the first receipt query.
class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(NFeServiceHost& AOwner);
    ~TNFeStatusServico() override;
    AnsiString ClassName() const override { return "TNFeStatusServico"; }
    void Limpar() override;

    TRetConsStatServ& RetConsStatServ() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TRetConsStatServ> FRetorno;
};

// Services of a batch of the loaded NF-e: the first loaded NF-e (or the configuration, when none is
// loaded) chooses the layout, the authority and the model, and must be of the configured environment.
class TNFeServicoDoLote : public TNFeWebService {
protected:
    TNFeServicoDoLote(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);

    // `Autorizacao` when the authorisation service serves that NF-e, else `Recepcao`.
    TLayoutServico LayoutDoLote(TLayoutServico Autorizacao, TLayoutServico Recepcao) const;
    void DefinirURL() override;
    // The query of a batch's receipt.
    AnsiString PedidoDoRecibo(const AnsiString& Recibo);

    TNotasFiscais& FNotasFiscais;
};

// Sends the loaded NF-e as one batch; asynchronously the answer is a receipt to query later.
class TNFeRecepcao : public TNFeServicoDoLote {
public:
    TNFeRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRecepcao() override;
    AnsiString ClassName() const override { return "TNFeRecepcao"; }
    void Limpar() override;
    std::vector<AnsiString> CopyNameParts() const override;

    AnsiString Lote;  // the batch number, digits
    bool Sincrono = false;
    AnsiString Recibo;  // the receipt of the last answer
    TRetEnviNFe& RetEnviNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetEnviNFe> FRetorno;
};

// Waits in milliseconds between the receipt queries.
using TAguardar = std::function<void(std::uint32_t Milissegundos)>;

// Asks for the result of a batch by its receipt until the authority has processed it, then gives
// every authorised loaded NF-e its protocol.
class TNFeRetRecepcao : public TNFeServicoDoLote {
public:
    TNFeRetRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRetRecepcao() override;
    AnsiString ClassName() const override { return "TNFeRetRecepcao"; }
    void Limpar() override;
    // True when the batch was processed and every NF-e in it authorised.
    bool Executar() override;

    AnsiString Recibo;
    TAguardar Aguardar;  // a real sleep unless replaced
    TRetConsReciNFe& RetConsReciNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetConsReciNFe> FRetorno;

    bool ProcessarProtocolos();
};

// One query of a batch's receipt, without waiting.
class TNFeRecibo : public TNFeServicoDoLote {
public:
    TNFeRecibo(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRecibo() override;
    AnsiString ClassName() const override { return "TNFeRecibo"; }
    void Limpar() override;

    AnsiString Recibo;
    TRetConsReciNFe& RetConsReciNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;

private:
    std::unique_ptr<TRetConsReciNFe> FRetorno;
};

// Protocol query of one access key, at the authority of the key's state.
class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeConsulta() override;
    AnsiString ClassName() const override { return "TNFeConsulta"; }
    void Limpar() override;

    AnsiString chNFe;  // the key to query
    AnsiString nProt;  // the protocol number the answer gave
    TRetConsSitNFe& RetConsSitNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

    TNotasFiscais& FNotasFiscais;

private:
    std::unique_ptr<TRetConsSitNFe> FRetorno;
};

// Voiding of a range of numbers; the caller fills Pedido() (the service sets environment and state).
class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(NFeServiceHost& AOwner);
    ~TNFeInutilizacao() override;
    AnsiString ClassName() const override { return "TNFeInutilizacao"; }
    void Limpar() override;

    TInutNFe& Pedido() { return *FPedido; }
    TRetInutNFe& RetInutNFe() { return *FRetorno; }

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
    std::unique_ptr<TInutNFe> FPedido;
    std::unique_ptr<TRetInutNFe> FRetorno;

    // The voiding folder keeps its own copy of what was sent and received.
    void GravarCopia(const AnsiString& NomeArq, const AnsiString& Conteudo);
};

// Registry query of a taxpayer; an empty UF in Pedido() queries the configured state.
class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(NFeServiceHost& AOwner);
    ~TNFeConsultaCadastro() override;
    AnsiString ClassName() const override { return "TNFeConsultaCadastro"; }
    void Limpar() override;

    TConsCad& Pedido() { return *FPedido; }
    TRetConsCad& RetConsCad() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;

private:
    std::unique_ptr<TConsCad> FPedido;
    std::unique_ptr<TRetConsCad> FRetorno;

    AnsiString UFConsultada() const;
};

// Event reception: sends the component's event batch, each event signed on its own, and builds the
// distribution document of every event the authority registered.
class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(NFeServiceHost& AOwner, TEventoNFe& AEvento);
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
    void Preparar() override;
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

    // With UseCurrentServices, the national environment's batches go to event reception 4.
    bool RecepcaoEvento4() const;

    AnsiString AssinarEventos(const AnsiString& Eventos);
    AnsiString MontarProcEvento(std::size_t IndiceEvento, std::size_t IndiceRetorno);
    void GravarProcEvento(TInfEventoCollectionItem& Evento, TRetInfEvento& Retorno, const AnsiString& Texto);
};

// Query of the NF-e addressed to a CNPJ, at the national environment; the caller fills Pedido().
class TNFeConsNFeDest : public TNFeWebService {
public:
    explicit TNFeConsNFeDest(NFeServiceHost& AOwner);
    ~TNFeConsNFeDest() override;
    AnsiString ClassName() const override { return "TNFeConsNFeDest"; }
    void Limpar() override;

    TConsNFeDest& Pedido() { return *FPedido; }
    TRetConsNFeDest& RetConsNFeDest() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TConsNFeDest> FPedido;
    std::unique_ptr<TRetConsNFeDest> FRetorno;
};

// Download of authorised NF-e by access key; every delivered NF-e is saved as key + "-nfe.xml".
class TNFeDownloadNFe : public TNFeWebService {
public:
    TNFeDownloadNFe(NFeServiceHost& AOwner, TDownloadNFe& ADownload);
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

// Administration of the taxpayer's security codes for NFC-e; the caller fills Pedido().
class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(NFeServiceHost& AOwner);
    ~TAdministrarCSCNFCe() override;
    AnsiString ClassName() const override { return "TAdministrarCSCNFCe"; }
    void Limpar() override;

    TAdmCscNFCe& Pedido() { return *FPedido; }
    TRetAdmCscNFCe& RetAdmCscNFCe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TAdmCscNFCe> FPedido;
    std::unique_ptr<TRetAdmCscNFCe> FRetorno;
};

// Distribution of the documents of interest to a CNPJ or CPF, at the national environment; the
// envelope has no header. The caller fills Pedido(). With UseCurrentServices it goes to today's address.
class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(NFeServiceHost& AOwner);
    ~TDistribuicaoDFe() override;
    AnsiString ClassName() const override { return "TDistribuicaoDFe"; }
    void Limpar() override;

    TDistDFeInt& Pedido() { return *FPedido; }
    TRetDistDFeInt& RetDistDFeInt() { return *FRetorno; }

protected:
    void Preparar() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    // Also saves every document delivered (DistributionDocuments).
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TDistDFeInt> FPedido;
    std::unique_ptr<TRetDistDFeInt> FRetorno;
};

// Posts the caller's XML to the caller's address with the caller's SOAP action, and saves nothing.
class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(NFeServiceHost& AOwner);
    AnsiString ClassName() const override { return "TNFeEnvioWebService"; }
    void Limpar() override;

    AnsiString URLEnvio;
    AnsiString SoapActionEnvio;
    AnsiString XMLEnvio;  // its versao attribute becomes versaoDados

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString GerarVersaoDadosSoap() override;
    AnsiString MontarTextoErro(const std::exception& E) override;
};

// One object of each NF-e service, created with the component and reused for every call.
class TWebServices {
public:
    // The services of the batch, of events and of download work on the owner's documents.
    TWebServices(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais, TEventoNFe& AEvento,
                 TDownloadNFe& ADownload);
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

    // Whether a file name (without folder) is a request or answer copy that these services save: a
    // prefix of digits (with the sequence number of a repeated prefix), "-", a name part of one of the
    // services, then ".xml" or "-soap.xml". Documents (key + "-nfe.xml", "-procEventoNFe.xml", ...)
    // never are.
    bool IsServiceCopy(const AnsiString& FileName) const;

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
