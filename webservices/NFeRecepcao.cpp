/*
 * Sends the XML of all loaded NF-e as one batch and judges the answer according to Sincrono.
 * Asynchronously, success means that the batch was accepted and Recibo holds the number to query
 * later. Synchronously, the answer already carries the result, so the first protocol decides.
 * Recibo is refreshed by each answer read and feeds the file prefix, so that prefix can differ
 * before and after the answer.
 */
#include "webservices/NFeRecepcao.h"

#include <vector>

#include "dfe/VornNFeConfiguracoes.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/VornUtil.h"
#include "webservices/NFeServiceTexts.h"

namespace {

// The names a synchronous batch's answer is saved under, without and with a receipt.
constexpr char kLotAnswerWithoutReceipt[] = "pro-lot";

constexpr char kLotAnswerWithReceipt[] = "pro-rec";

}  // namespace

TNFeRecepcao::TNFeRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais) {
    TNFeRecepcao::Limpar();
}

TNFeRecepcao::~TNFeRecepcao() = default;

std::vector<AnsiString> TNFeRecepcao::CopyNameParts() const {
    // Which of the two names an answer gets is known only in TratarResposta, so both are added to
    // the base list.
    std::vector<AnsiString> Partes = TNFeServicoDoLote::CopyNameParts();
    Partes.insert(Partes.end(), {kLotAnswerWithoutReceipt, kLotAnswerWithReceipt});
    return Partes;
}

void TNFeRecepcao::Limpar() {
    TNFeWebService::Limpar();
    // The layout is picked from the NF-e loaded at this moment, so a batch loaded afterwards has
    // no say in it until Limpar runs again.
    Identificar(stRecepcao, LayoutDoLote(loAutorizacao, loRecepcao), "env-lot", "rec");
    Recibo.clear();
    FRetorno = std::make_unique<TRetEnviNFe>();
}

void TNFeRecepcao::DefinirServicoEAction() {
    if (Layout != loAutorizacao)
        DefinirServico("NfeRecepcao2");
    else if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeAutorizacao4");
    else
        DefinirServico("NfeAutorizacao");
}

void TNFeRecepcao::DefinirDadosMsg() {
    TEnviNFe Pedido;
    Pedido.idLote = Lote;
    Pedido.Sincrono = Sincrono;
    for (const auto& Nota : FNotasFiscais)
        Pedido.NFe.push_back(Nota->XML);
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeRecepcao::TratarResposta() {
    LerResposta(
        {"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeResultMsg", "nfeRecepcaoLote2Result"},
        *FRetorno);
    const TRetEnviNFe& Retorno = *FRetorno;
    Recibo = Retorno.nRec;
    // 103 says nothing yet about authorisation; that comes from the receipt query.
    if (!Sincrono)
        return Retorno.cStat == 103;
    NomeArqResposta = Recibo.empty() ? kLotAnswerWithoutReceipt : kLotAnswerWithReceipt;
    // Two levels must agree: 104 covers the batch, and the protocol covers the note. A 104 whose
    // first protocol is not confirmed still returns false.
    return Retorno.cStat == 104 && CstatConfirmada(Retorno.PrimeiroProtocolo().cStat);
}

AnsiString TNFeRecepcao::MontarTextoLog() {
    const TRetEnviNFe& Retorno = *FRetorno;
    const AnsiString Texto =
        LinhasDeResumo(Retorno) + MontarLinhas({{"UF: %s ", std::to_string(Retorno.cUF)}});
    if (Sincrono)
        return Texto + MontarLinhas({{"dhRecbto: %s ", TextoDataHora(Retorno.dhRecbto)},
                                     {"chNFe: %s ", Retorno.PrimeiroProtocolo().chNFe}});
    return Texto + MontarLinhas({{"Recibo: %s ", Retorno.nRec},
                                 {"Recebimento: %s ", TextoDataHora(Retorno.dhRecbto)},
                                 {A("Tempo Médio: %s "), std::to_string(Retorno.tMed)}});
}

AnsiString TNFeRecepcao::MontarPrefixoArquivo() {
    // The receipt comes from the answer: it names a file only when it cannot leave the folder.
    return Sincrono && TextoNumerico(Recibo) ? Recibo : Lote;
}
