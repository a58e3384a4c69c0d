/*
 * Asks the authority for its service status and judges the answer. Executar of the base runs the
 * overrides: Limpar gives the call its identity and a fresh FRetorno, the service names follow
 * from layout version and state, and TratarResposta fills FRetorno, from which MontarTextoLog then
 * builds the log text.
 */
#include "webservices/NFeStatusServico.h"

#include <algorithm>

#include "dfe/VornNFeConfiguracoes.h"
#include "webservices/NFeServiceTexts.h"

TNFeStatusServico::TNFeStatusServico(NFeServiceHost& AOwner) : TNFeWebService(AOwner) {
    // Creates FRetorno at once, so RetConsStatServ() has an object to return before the first
    // call.
    TNFeStatusServico::Limpar();
}

TNFeStatusServico::~TNFeStatusServico() = default;

void TNFeStatusServico::Limpar() {
    TNFeWebService::Limpar();
    // Must follow the base's Limpar, which sets Status back to stOcioso.
    Identificar(stStatusServico, loStatusServico, "ped-sta", "sta");
    FRetorno = std::make_unique<TRetConsStatServ>();
}

void TNFeStatusServico::DefinirServicoEAction() {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    if (Geral.VersaoDF == ve400)
        DefinirServico("NFeStatusServico4", "/nfeStatusServicoNF");
    else if (NomeDoEstado29(FConfiguracoesNFe.WebServices().UFCodigo(), Geral.ModeloDF() == moNFe))
        DefinirServico("NfeStatusServico", "/NfeStatusServicoNF");
    else
        DefinirServico("NfeStatusServico2");
}

void TNFeStatusServico::DefinirDadosMsg() {
    TConsStatServ Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    // GerarPedido writes VersaoDados into the request, so DefinirURL must have run before.
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeStatusServico::TratarResposta() {
    LerResposta({"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"}, *FRetorno);
    const TRetConsStatServ& Retorno = *FRetorno;
    // With cStat 0 nothing was read, and Mensagem already holds the explanation from LerResposta,
    // which this text would overwrite.
    if (Retorno.cStat != 0)
        Mensagem = Retorno.xMotivo + "\r\n" + Retorno.xObs;
    TWebServicesConf& WebServices = FConfiguracoesNFe.WebServices();
    // A tMed of 2 gives 2000; a negative one is raised to 0 first, because the unsigned cast would
    // turn it into a huge wait.
    if (WebServices.AjustaAguardaConsultaRet)
        WebServices.AguardarConsultaRet = static_cast<std::uint32_t>(std::max(Retorno.tMed, 0)) * 1000;
    return Retorno.cStat == 107;
}

AnsiString TNFeStatusServico::MontarTextoLog() {
    const TRetConsStatServ& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Ambiente: %s", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s"), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s"), Retorno.xMotivo},
                         {"UF: %s", std::to_string(Retorno.cUF)},
                         {"Recebimento: %s", TextoDataHora(Retorno.dhRecbto)},
                         {A("Tempo Médio: %s"), std::to_string(Retorno.tMed)},
                         {"Retorno: %s", TextoDataHora(Retorno.dhRetorno)},
                         {A("Observação: %s"), Retorno.xObs}});
}

AnsiString TNFeStatusServico::MontarTextoErro(const std::exception&) {
    return TextoInoperante(A("WebService Consulta Status serviço:"));
}
