/*
 * Polls for a batch's result by receipt, then copies protocol numbers to the loaded NF-e.
 * TratarResposta returns true for status 105, which means "ask again" and not success; Executar
 * loops on that value. After the loop, the last answer must be 104, and ProcessarProtocolos then
 * decides the final result.
 */
#include "webservices/NFeRetRecepcao.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "dfe/VornNFeConfiguracoes.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/VornUtil.h"
#include "webservices/NFeServiceTexts.h"

TNFeRetRecepcao::TNFeRetRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais), Aguardar([](std::uint32_t Milissegundos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(Milissegundos));
      }) {
    TNFeRetRecepcao::Limpar();
}

TNFeRetRecepcao::~TNFeRetRecepcao() = default;

void TNFeRetRecepcao::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stRetRecepcao, LayoutDoLote(loRetAutorizacao, loRetRecepcao), "ped-rec", "pro-rec");
    FRetorno = std::make_unique<TRetConsReciNFe>();
}

// The authority answers 105 while the batch is still being processed: ask again after a pause.
bool TNFeRetRecepcao::Executar() {
    const TWebServicesConf& WebServices = FConfiguracoesNFe.WebServices();
    FOwnerNFe.SetStatus(stRetRecepcao);
    try {
        // This pause comes before the first query, giving the authority time to work on the batch.
        Aguardar(WebServices.AguardarConsultaRet);
        bool EmProcessamento = TNFeWebService::Executar();
        // Tentativas counts repeats after the first query: a value of 3 allows four queries in
        // all.
        for (int Esperas = 0; EmProcessamento && Esperas < WebServices.Tentativas(); ++Esperas) {
            // Each query ends idle; the pause between them still belongs to this service.
            FOwnerNFe.SetStatus(stRetRecepcao);
            // The pause is never below one second: a configured 200 waits 1000, while 5000 stays
            // 5000.
            Aguardar(std::max<std::uint32_t>(1000, WebServices.IntervaloTentativas()));
            EmProcessamento = TNFeWebService::Executar();
        }
    } catch (...) {
        // A failed query or an exception from Aguardar must not leave the component shown as busy.
        FOwnerNFe.SetStatus(stOcioso);
        throw;
    }
    FOwnerNFe.SetStatus(stOcioso);
    return FRetorno->cStat == 104 && ProcessarProtocolos();
}

// Every authorised NF-e of the batch that is loaded takes its protocol number; Mensagem tells the first
// refusal, if any.
bool TNFeRetRecepcao::ProcessarProtocolos() {
    TProtocoloNFeCollection& Protocolos = FRetorno->protNFe();
    // An answer without protocols is not a success, even with status 104.
    bool Autorizados = Protocolos.Count() > 0;
    if (Autorizados)
        Mensagem = Protocolos[0].xMotivo;
    for (const auto& Protocolo : Protocolos) {
        if (!CstatConfirmada(Protocolo->cStat)) {
            // Autorizados is still true only at the first refusal, so later ones don't replace its
            // text. With the second and third notes refused, Mensagem keeps the second's reason.
            if (Autorizados)
                Mensagem = Protocolo->xMotivo;
            Autorizados = false;
            // The loop goes on, because authorised notes after a refused one still need their
            // protocol.
            continue;
        }
        // Notes are matched by key and not by position, so the answer's order doesn't matter, and
        // a protocol without a loaded note is passed over.
        for (const auto& Nota : FNotasFiscais)
            if (SoDigitos(Nota->Chave) == Protocolo->chNFe)
                Nota->nProt = Protocolo->nProt;
    }
    return Autorizados;
}

void TNFeRetRecepcao::DefinirServicoEAction() {
    if (Layout != loRetAutorizacao)
        DefinirServico("NfeRetRecepcao2");
    else if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeRetAutorizacao4");
    else
        DefinirServico("NfeRetAutorizacao");
}

void TNFeRetRecepcao::DefinirDadosMsg() {
    DadosMsg = PedidoDoRecibo(Recibo);
}

bool TNFeRetRecepcao::TratarResposta() {
    LerResposta(kResultadosDoRecibo, *FRetorno);
    return FRetorno->cStat == 105;
}

AnsiString TNFeRetRecepcao::MontarTextoLog() {
    return LinhasDoRecibo(*FRetorno, true);
}

AnsiString TNFeRetRecepcao::MontarPrefixoArquivo() {
    // The receipt becomes part of a file name, so one that isn't numeric is replaced by the base
    // class's prefix.
    return TextoNumerico(Recibo) ? Recibo : TNFeWebService::MontarPrefixoArquivo();
}
