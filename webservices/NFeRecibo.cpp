/*
 * Makes one receipt query for a batch: Recibo goes into the request, and only status 104 in the
 * answer counts as success. A 105 therefore returns false without a retry, and the protocols stay
 * in the answer without being copied to the loaded NF-e.
 */
#include "webservices/NFeRecibo.h"

#include "dfe/VornNFeNotasFiscais.h"
#include "webservices/NFeServiceTexts.h"

TNFeRecibo::TNFeRecibo(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais) {
    TNFeRecibo::Limpar();
}

TNFeRecibo::~TNFeRecibo() = default;

void TNFeRecibo::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stRecibo, LayoutDoLote(loRetAutorizacao, loRetRecepcao), "ped-rec", "pro-rec");
    FRetorno = std::make_unique<TRetConsReciNFe>();
}

void TNFeRecibo::DefinirServicoEAction() {
    DefinirServico(Layout == loRetAutorizacao ? "NfeRetAutorizacao" : "NfeRetRecepcao2");
}

void TNFeRecibo::DefinirDadosMsg() {
    DadosMsg = PedidoDoRecibo(Recibo);
}

bool TNFeRecibo::TratarResposta() {
    LerResposta(kResultadosDoRecibo, *FRetorno);
    return FRetorno->cStat == 104;
}

AnsiString TNFeRecibo::MontarTextoLog() {
    return LinhasDoRecibo(*FRetorno, false);
}
