/*
 * Looks up a taxpayer in a state's registry. UFConsultada settles the state for both the address
 * and the request text, so the two always name the same one. The message is built from a temporary
 * copy, while FPedido keeps what the caller entered from one call to the next.
 */
#include "webservices/NFeConsultaCadastro.h"

#include "platform/StrUtils.h"
#include "webservices/NFeServiceTexts.h"

TNFeConsultaCadastro::TNFeConsultaCadastro(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TConsCad>()) {
    TNFeConsultaCadastro::Limpar();
}

TNFeConsultaCadastro::~TNFeConsultaCadastro() = default;

void TNFeConsultaCadastro::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stCadastro, loConsultaCadastro, "ped-cad", "cad");
    FRetorno = std::make_unique<TRetConsCad>();
}

AnsiString TNFeConsultaCadastro::UFConsultada() const {
    const AnsiString UF = Trim(FPedido->UF);
    // A UF of blanks counts as empty after trimming, so "  " queries the configured state and " SP
    // " queries SP.
    return UF.empty() ? FConfiguracoesNFe.WebServices().UF() : UF;
}

void TNFeConsultaCadastro::DefinirURL() {
    LocalizarServico(FOwnerNFe.GetNomeModeloDFe(), UFConsultada(),
                     FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
    DefinirServico("CadConsultaCadastro2");
}

// The caller's request stays as filled: the state by default is the configured one of this call.
void TNFeConsultaCadastro::DefinirDadosMsg() {
    // Writing the default state into FPedido would fix it there, and a later change of the
    // configured state would no longer take effect.
    TConsCad Pedido;
    Pedido.UF = UFConsultada();
    Pedido.IE = FPedido->IE;
    Pedido.CNPJ = FPedido->CNPJ;
    Pedido.CPF = FPedido->CPF;
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeConsultaCadastro::TratarResposta() {
    LerResposta({"consultaCadastro2Result"}, *FRetorno);
    // Both 111 and 112 count as success; other codes return false with the answer still filled for
    // the log.
    return FRetorno->cStat == 111 || FRetorno->cStat == 112;
}

AnsiString TNFeConsultaCadastro::MontarTextoLog() {
    const TRetConsCad& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo},
                         {"UF: %s ", Retorno.UF},
                         {"Consulta: %s ", TextoDataHora(Retorno.dhCons)}});
}
