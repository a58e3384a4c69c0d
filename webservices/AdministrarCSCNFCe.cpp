/*
 * Supplies TNFeWebService with what is particular to the NFC-e security code service: its
 * identification, service name, request text and success codes. The request object lives as long
 * as the service, while Limpar puts a fresh answer object in place. DefinirDadosMsg serialises the
 * request into DadosMsg, and TratarResposta fills the answer that MontarTextoLog prints.
 */
#include "webservices/AdministrarCSCNFCe.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "webservices/NFeServiceTexts.h"

TAdministrarCSCNFCe::TAdministrarCSCNFCe(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TAdmCscNFCe>()) {
    TAdministrarCSCNFCe::Limpar();
}

TAdministrarCSCNFCe::~TAdministrarCSCNFCe() = default;

void TAdministrarCSCNFCe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stAdmCSCNFCe, loAdministrarCSC, "ped-csc", "csc");
    FRetorno = std::make_unique<TRetAdmCscNFCe>();
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
    DefinirServico("CscNFCe", "/admCscNFCe");
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
    // The configured environment overwrites whatever tpAmb the caller set in Pedido().
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    DadosMsg = GerarPedido(*FPedido);
}

bool TAdministrarCSCNFCe::TratarResposta() {
    LerResposta({"cscNFCeResult"}, *FRetorno);
    // Both ends count as success: 150 and 153 return true, 149 and 154 return false.
    return FRetorno->cStat >= 150 && FRetorno->cStat <= 153;
}

AnsiString TAdministrarCSCNFCe::MontarTextoLog() {
    const TRetAdmCscNFCe& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo}});
}

AnsiString TAdministrarCSCNFCe::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Administrar CSC da NFC-e:");
}
