/*
 * Asks for the situation of one access key and keeps the protocol number found. The key decides
 * nearly everything: its state and model choose the address and, before version 4.00, the service
 * name too, so chNFe must be set before the call. TratarResposta fills the answer and nProt, which
 * the log text and the caller then read.
 */
#include "webservices/NFeConsulta.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "platform/StrUtils.h"
#include "webservices/NFeServiceTexts.h"

TNFeConsulta::TNFeConsulta(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
    TNFeConsulta::Limpar();
}

TNFeConsulta::~TNFeConsulta() = default;

void TNFeConsulta::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stConsulta, loConsulta, "ped-sit", "sit");
    // Only the result is reset: chNFe is the caller's input and is left as it was.
    nProt.clear();
    FRetorno = std::make_unique<TRetConsSitNFe>();
}

// The authority of the key's state answers for it.
void TNFeConsulta::DefinirURL() {
    // The model is taken from the key, with the component's configured model as the fallback. The
    // state also comes from the key, so a key starting with 35 is looked up for SP even when
    // another state is configured.
    LocalizarServico(ModeloDaChaveOu(chNFe, FOwnerNFe.GetNomeModeloDFe()),
                     UFDoServico(SiglaDaUF(UFDaChave(chNFe))), FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeConsulta::DefinirServicoEAction() {
    // Version 4.00 has one service name for all states; earlier versions choose between two names
    // by the key's state and by whether its model is NF-e.
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeConsultaProtocolo4", "/nfeConsultaNF");
    else if (NomeDoEstado29(UFDaChave(chNFe), ModeloDaChaveOu(chNFe, FOwnerNFe.GetNomeModeloDFe()) == "NFe"))
        DefinirServico("NfeConsulta");
    else
        DefinirServico("NfeConsulta2");
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.chNFe = Trim(chNFe);
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeConsulta::TratarResposta() {
    // The result element is named differently from one service version to another, so three names
    // are offered.
    LerResposta({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"}, *FRetorno);
    const TRetConsSitNFe& Retorno = *FRetorno;
    nProt = Retorno.PrimeiroProtocolo().nProt;
    // A cancelled invoice is also a successful query: the result tells that the key was found, not
    // that the invoice is valid.
    return CstatConfirmada(Retorno.cStat) || CstatCancelada(Retorno.cStat);
}

AnsiString TNFeConsulta::MontarTextoLog() {
    const TRetConsSitNFe& Retorno = *FRetorno;
    const TProtocoloNFe& Protocolo = Retorno.PrimeiroProtocolo();
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Identificador: %s ", Protocolo.Id},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo},
                         {"UF: %s ", std::to_string(Retorno.cUF)},
                         {"Chave Acesso: %s ", Retorno.chNFe},
                         {"Recebimento: %s ", TextoDataHora(Retorno.dhRecbto)},
                         {"Protocolo: %s ", Protocolo.nProt},
                         {"Digest Value: %s ", Protocolo.digVal}});
}

AnsiString TNFeConsulta::MontarPrefixoArquivo() {
    return Trim(chNFe);
}
