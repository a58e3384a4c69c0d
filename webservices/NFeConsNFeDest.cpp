/*
 * Queries the NF-e addressed to a taxpayer, with the service located at the national environment
 * whatever state is configured. The caller's request is kept across Limpar, and the answer object
 * is renewed by it. DefinirDadosMsg turns the request into DadosMsg, and TratarResposta fills the
 * answer that the log text is built from.
 */
#include "webservices/NFeConsNFeDest.h"

#include "webservices/NFeServiceTexts.h"

TNFeConsNFeDest::TNFeConsNFeDest(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TConsNFeDest>()) {
    TNFeConsNFeDest::Limpar();
}

TNFeConsNFeDest::~TNFeConsNFeDest() = default;

void TNFeConsNFeDest::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stConsNFeDest, loConsultaDest, "con-nfe-dest", "nfe-dest");
    FRetorno = std::make_unique<TRetConsNFeDest>();
}

void TNFeConsNFeDest::DefinirURL() {
    LocalizarNoAmbienteNacional();
}

void TNFeConsNFeDest::DefinirServicoEAction() {
    DefinirServico("NfeConsultaDest", "/nfeConsultaNFDest");
}

void TNFeConsNFeDest::DefinirDadosMsg() {
    // The environment comes from the configuration, so a tpAmb set by the caller is overwritten.
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    DadosMsg = GerarPedido(*FPedido);
}

bool TNFeConsNFeDest::TratarResposta() {
    LerResposta({"nfeConsultaNFDestResult"}, *FRetorno);
    // Either code is a success; others return false, though the parsed answer stays readable in
    // FRetorno.
    return FRetorno->cStat == 137 || FRetorno->cStat == 138;
}

AnsiString TNFeConsNFeDest::MontarTextoLog() {
    const TRetConsNFeDest& Retorno = *FRetorno;
    return LinhasDeResumo(Retorno) + MontarLinhas({{"Recebimento: %s ", TextoDataHora(Retorno.dhResp)},
                                                   {A("Ind. Continuação: %s "), Retorno.indCont},
                                                   {A("Último NSU: %s "), Retorno.ultNSU}});
}

AnsiString TNFeConsNFeDest::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Consulta NF-e Destinadas:");
}
