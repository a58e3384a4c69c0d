#pragma once

#include <vector>

#include "documents/dcxConversao.h"
#include "documents/dcxConversaoNFe.h"
#include "documents/dcxGerador.h"
#include "documents/dcxServicoNFe.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"
#include "webservices/ServiceHost.h"
#include "webservices/VornDFeWebService.h"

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
