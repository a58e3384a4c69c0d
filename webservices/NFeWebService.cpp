/*
 * Adds to the base call what the NF-e services share: finding address and version by layout,
 * naming the service and reading the answer. Preparar remembers the TLS type and header element
 * before changing them, and Concluir puts them back, so a service's own changes belong between the
 * two. LerResposta fills both the service's answer object and Mensagem.
 */
#include "webservices/NFeWebService.h"

#include <vector>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "platform/StrUtils.h"

namespace {

// Versions travel as two decimals with a point whatever the locale.
AnsiString TextoVersao(double Versao) {
    // 4 becomes "4.00" and 3.1 becomes "3.10".
    return FormatarNumero(Versao, "0.00");
}

}  // namespace

TNFeWebService::TNFeWebService(NFeServiceHost& AOwner)
    : TDFeWebService(AOwner), FOwnerNFe(AOwner), FConfiguracoesNFe(AOwner.Configuracoes()) {}

void TNFeWebService::Limpar() {
    TDFeWebService::Limpar();
    Status = stOcioso;
    FOwnerNFe.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::Preparar() {
    // Runs Limpar, DefinirURL and DefinirServicoEAction first. If one of them throws, the TLS type
    // and header are not yet changed here, which matters because Executar calls Concluir only
    // after Preparar has returned.
    TDFeWebService::Preparar();
    TDFeSSL& SSL = FOwnerNFe.SSL();
    FSSLTypeAnterior = SSL.SSLType();
    FElementoCabecalhoAnterior = ElementoCabecalho;
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400) {
        SSL.SetSSLType(LT_TLSv1_2);
        ElementoCabecalho.clear();
    }
    // Comes last, so a call that fails while being prepared is not shown as running.
    FOwnerNFe.SetStatus(Status);
}

void TNFeWebService::DefinirURL() {
    VersaoDados.clear();
    URL.clear();
    double Versao = 0;
    FOwnerNFe.LerServicoDeParams(Layout, Versao, URL);
    VersaoDados = TextoVersao(Versao);
}

void TNFeWebService::Concluir() {
    FOwnerNFe.SSL().SetSSLType(FSSLTypeAnterior);
    ElementoCabecalho = FElementoCabecalhoAnterior;
    FOwnerNFe.SetStatus(stOcioso);
}

void TNFeWebService::LocalizarServico(const AnsiString& Modelo, const AnsiString& UF,
                                      TdcxTipoAmbiente Ambiente) {
    VersaoDados.clear();
    URL.clear();
    double Versao = VersaoDFParaNumero(FConfiguracoesNFe.Geral().VersaoDF);
    // Versao goes in as the configured layout version and comes back as the version of the service
    // found, which is what VersaoDados must carry.
    FOwnerNFe.LerServicoDeParams(Modelo, UF, Ambiente, LayoutParaServico(Layout), Versao, URL);
    VersaoDados = TextoVersao(Versao);
}

void TNFeWebService::ExplicarRespostaIlegivel(const AnsiString& ElementoResultado) {
    if (TrimView(RespostaSoap).empty())
        Mensagem = "Resposta do WebService vazia";
    else if (TrimView(ConteudoResultado).empty())
        Mensagem = A("Resposta do WebService sem o elemento ") + ElementoResultado +
                   A(" (resposta incompleta ou não é XML)");
    else
        Mensagem =
            A("Resposta do WebService ilegível: ") + ElementoResultado + A(" não traz um retorno válido");
}

AnsiString TNFeWebService::GerarVersaoDadosSoap() {
    // DefinirURL normally has set the version; this lookup by layout serves a call that reaches
    // the header without one.
    if (VersaoDados.empty())
        VersaoDados = FOwnerNFe.LerVersaoDeParams(Layout);
    return "<versaoDados>" + VersaoDados + "</versaoDados>";
}

void TNFeWebService::Identificar(TStatusNFe AStatus, TLayoutServico ALayout, const AnsiString& Envio,
                                 const AnsiString& Resposta) {
    Status = AStatus;
    Layout = ALayout;
    NomeArqEnvio = Envio;
    NomeArqResposta = Resposta;
}

void TNFeWebService::LocalizarNoAmbienteNacional() {
    LocalizarServico(FOwnerNFe.GetNomeModeloDFe(), "AN", FConfiguracoesNFe.WebServices().Ambiente());
}

// Concluir puts back what the base's Preparar remembered.
void TNFeWebService::PrepararServicoAtual() {
    // Call this after TNFeWebService::Preparar; before it, the changed values would be the ones
    // remembered and Concluir would restore those.
    FOwnerNFe.SSL().SetSSLType(LT_TLSv1_2);
    ElementoCabecalho.clear();
}

void TNFeWebService::DefinirServico(const AnsiString& Nome, const AnsiString& Acao) {
    // "NfeStatusServico2" without Acao makes both texts equal, so SoapAction still passes the
    // check for an empty action in the base's Preparar.
    Servico = PrefixoServico() + Nome;
    SoapAction = Servico + Acao;
}

AnsiString TNFeWebService::UFDoServico(const AnsiString& UF) const {
    return ServiceAuthority(FConfiguracoesNFe.Geral().FormaEmissao(), UF);
}

bool TNFeWebService::NomeDoEstado29(int cUF, bool ModeloNFe) const {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    return cUF == 29 && ModeloNFe && Geral.VersaoDF == ve310 && Geral.FormaEmissao() == teNormal;
}

void TNFeWebService::LerResposta(const std::vector<AnsiString>& Elementos, TRetornoServico& Retorno) {
    ConteudoResultado = Elementos.size() == 1 ? ConteudoDoElemento(RespostaSoap, Elementos[0])
                                              : ConteudoDaPrimeiraTag(Elementos, RespostaSoap);
    // Entities are decoded before parsing because a result can arrive as escaped text, where
    // &lt;cStat&gt; is not yet a tag.
    Retorno.Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    Retorno.InterpretarXML();
    Mensagem = Retorno.xMotivo;
    // A cStat of 0 is taken as nothing read. The explanation replaces the xMotivo just stored and
    // lists the accepted elements, as in "a ou b ou c".
    if (Retorno.cStat == 0) {
        AnsiString Nomes;
        for (const AnsiString& Elemento : Elementos)
            Nomes += (Nomes.empty() ? "" : " ou ") + Elemento;
        ExplicarRespostaIlegivel(Nomes);
    }
}
