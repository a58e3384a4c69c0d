/*
 * Sends a batch of NF-e events and files each registered one together with its answer. DefinirURL
 * takes authority, layout and environment from the first event; DefinirDadosMsg copies the
 * caller's batch, signs it event by event and leaves it in DadosMsg. TratarResposta matches
 * answers to events by access key and rebuilds registered events from DadosMsg and
 * ConteudoResultado, so both must stay unchanged until then. Layout, tpAmb and CNPJ carry state
 * between these steps, and the batch needs at least one event.
 */
#include "webservices/NFeEnvEvento.h"

#include "dfe/CurrentServices.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "documents/dcxConsts.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "platform/DateTime.h"
#include "webservices/AnswerFileNames.h"
#include "webservices/NFeServiceTexts.h"

namespace {

// Event types that go to the key's own authority; every other type goes to the national one.
bool EventoDaUF(TdcxTpEvento tpEvento) {
    // A type not listed falls to the default and is routed nationally, as teEPECNFe is. A new type
    // meant for the state's authority must be added here.
    switch (tpEvento) {
        case teCCe:
        case teCancelamento:
        case tePedProrrog1:
        case tePedProrrog2:
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            return true;
        default:
            return false;
    }
}

// What the batch sends of one event: the call's environment, and of the detail only what its type uses.
void CopiarEvento(const TInfEvento& Origem, TInfEvento& Destino, TdcxTipoAmbiente tpAmb) {
    // Destino must be a new event: items are appended to it further down. Id is not copied, and
    // DefinirDadosMsg reads it back from the copy later.
    Destino.tpAmb = tpAmb;
    Destino.CNPJ = Origem.CNPJ;
    Destino.SetcOrgao(Origem.cOrgao());
    Destino.chNFe = Origem.chNFe;
    Destino.dhEvento = Origem.dhEvento;
    Destino.tpEvento = Origem.tpEvento;
    Destino.nSeqEvento = Origem.nSeqEvento;

    const TDetEvento& o = Origem.detEvento;
    TDetEvento& d = Destino.detEvento;
    switch (Origem.tpEvento) {
        case teCCe:
            d.xCorrecao = o.xCorrecao;
            d.SetxCondUso(o.xCondUso());
            break;
        case teCancelamento:
            d.nProt = o.nProt;
            d.xJust = o.xJust;
            break;
        case teManifDestOperNaoRealizada:
            d.xJust = o.xJust;
            break;
        case teEPECNFe:
            d.cOrgaoAutor = o.cOrgaoAutor;
            d.tpAutor = o.tpAutor;
            d.verAplic = o.verAplic;
            d.dhEmi = o.dhEmi;
            d.tpNF = o.tpNF;
            d.IE = o.IE;
            d.dest = o.dest;
            d.vNF = o.vNF;
            d.vICMS = o.vICMS;
            d.vST = o.vST;
            break;
        case tePedProrrog1:
        case tePedProrrog2:
            d.nProt = o.nProt;
            for (const auto& item : o.itemPedido) {
                auto& novo = d.itemPedido.Add();
                novo.numItem = item->numItem;
                novo.qtdeItem = item->qtdeItem;
            }
            break;
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            d.idPedidoCancelado = o.idPedidoCancelado;
            d.nProt = o.nProt;
            break;
        // The remaining types send no detail from here. A new type with detail fields needs its
        // own case, or those fields go out unset.
        default:
            break;
    }
}

}  // namespace

TNFeEnvEvento::TNFeEnvEvento(NFeServiceHost& AOwner, TEventoNFe& AEvento)
    : TNFeWebService(AOwner), LoteEvento(AEvento) {
    TNFeEnvEvento::Limpar();
}

TNFeEnvEvento::~TNFeEnvEvento() = default;

void TNFeEnvEvento::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stEventoNFe, loEvento, "ped-eve", "eve");
    cStat = 0;
    xMotivo.clear();
    CNPJ.clear();
    // Only a starting value: DefinirURL replaces it with the first event's environment, and
    // TratarResposta with the one in the answer.
    tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    FRetornoEvento = std::make_unique<TRetEventoNFe>();
}

AnsiString TNFeEnvEvento::PastaEvento(const AnsiString& ACNPJ) {
    // The folder follows the type of the first event even when a later one is being saved; only
    // the CNPJ varies with the caller.
    return FConfiguracoesNFe.Arquivos().GetPathEvento(LoteEvento.Evento().Items(0).InfEvento.tpEvento, ACNPJ,
                                                      TDateTime());
}

bool TNFeEnvEvento::RecepcaoEvento4() const {
    // The answer depends on Layout, which DefinirURL sets from the first event, so it holds for
    // the current batch only once DefinirURL has chosen the layout.
    return Layout == loEventoAN && FConfiguracoesNFe.WebServices().UseCurrentServices();
}

void TNFeEnvEvento::Preparar() {
    TNFeWebService::Preparar();
    if (RecepcaoEvento4())
        PrepararServicoAtual();
}

void TNFeEnvEvento::DefinirServicoEAction() {
    if (RecepcaoEvento4())
        DefinirServico("NFeRecepcaoEvento4", "/nfeRecepcaoEventoNF");
    else
        DefinirServico("RecepcaoEvento");
}

// The first event decides for the whole batch.
void TNFeEnvEvento::DefinirURL() {
    const TInfEvento& Primeiro = LoteEvento.Evento().Items(0).InfEvento;
    Layout = loEvento;
    CNPJ = Primeiro.CNPJ;
    tpAmb = Primeiro.tpAmb;

    const AnsiString Modelo = ModeloDaChaveOu(Primeiro.chNFe, "NFe");
    AnsiString UF = UFDoServico(SiglaDaUF(UFDaChave(Primeiro.chNFe)));
    // Types outside EventoDaUF override the key's state with "AN". A teCancelamento for a key
    // starting with 35 keeps the state's service, while a teEPECNFe for the same key goes to the
    // national one.
    if (!EventoDaUF(Primeiro.tpEvento)) {
        Layout = loEventoAN;
        UF = "AN";
    }
    // This test must follow the choice of Layout above, since RecepcaoEvento4 reads it.
    if (RecepcaoEvento4()) {
        URL = CurrentServiceUrl(FConfiguracoesNFe.WebServices(), csEventReception, tpAmb);
        // The event messages kept their layout when the service became version 4.
        VersaoDados = "1.00";
        return;
    }
    LocalizarServico(Modelo, UF, tpAmb);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    // Working on a copy keeps the caller's events unchanged except for the Ids written back at the
    // end. The copies all get tpAmb, so the whole batch goes out with the first event's
    // environment.
    TEventoNFe Lote;
    Lote.idLote = idLote;
    for (const auto& Item : LoteEvento.Evento())
        CopiarEvento(Item->InfEvento, Lote.Evento().Add().InfEvento, tpAmb);
    const AnsiString X = GerarPedido(Lote);

    // The writer's start tag and idLote stay; each event is signed on its own.
    const AnsiString InicioEvento = "<evento ";
    // The trailing space in the search text matches a start tag with attributes. For a batch
    // numbered 7, the head is all the text up to and including idLote 7, and signing starts at the
    // first event.
    const std::size_t FimCabeca = X.find(InicioEvento);
    const AnsiString Cabeca = X.substr(0, FimCabeca);
    // Taking the content of envEvento drops its end tag, which is why both branches below add it
    // again after the signed events.
    AnsiString Corpo = ConteudoDoElemento(X, "envEvento");
    const std::size_t PrimeiroEvento = Corpo.find(InicioEvento);
    Corpo = PrimeiroEvento == AnsiString::npos ? AnsiString() : Corpo.substr(PrimeiroEvento);
    const AnsiString Assinados = AssinarEventos(Corpo);

    // A declaration that signing left in front of the first event moves in front of the batch.
    const std::size_t FimDeclaracao = Assinados.find("?>");
    // The declaration has to be the first thing in the document, so the head is inserted right
    // after its "?>" instead of before it.
    if (FimDeclaracao != AnsiString::npos)
        DadosMsg = Assinados.substr(0, FimDeclaracao + 2) + Cabeca + Assinados.substr(FimDeclaracao + 2) +
                   "</envEvento>";
    else
        DadosMsg = Cabeca + Assinados + "</envEvento>";

    // An invalid batch is still sent: the authority's answer says more than the local check.
    Mensagem.clear();
    // The schema follows Layout and VersaoDados, so DefinirURL must have settled both before the
    // message is checked.
    FOwnerNFe.SSL().Validar(DadosMsg, FOwnerNFe.GetArquivoSchema(Layout, TextoParaNumero(VersaoDados)),
                            Mensagem);

    // The copies stand in the same order as the caller's events, so equal indexes mean the same
    // event. GravarProcEvento later builds the file name from this Id.
    for (std::size_t i = 0; i < LoteEvento.Evento().Count(); ++i)
        LoteEvento.Evento()[i].InfEvento.Id = Lote.Evento()[i].InfEvento.Id;
}

AnsiString TNFeEnvEvento::AssinarEventos(const AnsiString& Eventos) {
    const AnsiString FimEvento = "</evento>";
    const AnsiString DeclaracaoSimples = "<?xml version=\"1.0\"?>";
    AnsiString Corpo = Eventos;
    AnsiString Assinados;
    while (!Corpo.empty()) {
        // Each pass cuts one event off the front, up to and including its end tag, so two events
        // take two passes. Whatever follows the last end tag is dropped.
        const std::size_t p = Corpo.find(FimEvento);
        if (p == AnsiString::npos)
            break;
        const AnsiString Trecho = Corpo.substr(0, p + FimEvento.size());
        Corpo.erase(0, p + FimEvento.size());
        AssinarMensagem(Trecho, "evento", "infEvento", A("Falha ao assinar o Envio de Evento "));
        // AssinarMensagem leaves its result in DadosMsg, which serves as scratch space here;
        // DefinirDadosMsg assigns the complete batch to it afterwards.
        AnsiString Assinado = DadosMsg;
        // A declaration is only allowed at the start of a document, so the plain one is removed
        // from each signed piece before joining. One written differently, for example with an
        // encoding, is not matched and is left for DefinirDadosMsg to place.
        if (const std::size_t d = Assinado.find(DeclaracaoSimples); d != AnsiString::npos)
            Assinado.erase(d, DeclaracaoSimples.size());
        Assinados += Assinado;
    }
    return Assinados;
}

bool TNFeEnvEvento::TratarResposta() {
    LoteEvento.idLote = idLote;
    const AnsiString ElementoResultado =
        RecepcaoEvento4() ? "nfeRecepcaoEventoNFResult" : "nfeRecepcaoEventoResult";
    // The undecoded text stays in ConteudoResultado for MontarProcEvento and GravarResposta; only
    // the copy given to the reader is decoded.
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, ElementoResultado);
    TRetEventoNFe& Retorno = *FRetornoEvento;
    Retorno.Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    Retorno.InterpretarXML();

    cStat = Retorno.cStat;
    xMotivo = Retorno.xMotivo;
    Mensagem = Retorno.xMotivo;
    tpAmb = Retorno.tpAmb;
    if (cStat == 0)
        ExplicarRespostaIlegivel(ElementoResultado);
    // Without 128 the batch as a whole was not accepted, so the events keep their earlier results
    // and no files are written.
    if (cStat != 128)
        return false;

    for (std::size_t i = 0; i < LoteEvento.Evento().Count(); ++i) {
        TInfEventoCollectionItem& Evento = LoteEvento.Evento()[i];
        for (std::size_t j = 0; j < Retorno.retEvento().Count(); ++j) {
            TRetInfEvento& Item = Retorno.retEvento()[j].RetInfEvento;
            if (Evento.InfEvento.chNFe != Item.chNFe)
                continue;
            TRetInfEvento& Resultado = Evento.RetInfEvento;
            Resultado.tpAmb = Item.tpAmb;
            Resultado.nProt = Item.nProt;
            Resultado.dhRegEvento = Item.dhRegEvento;
            Resultado.cStat = Item.cStat;
            Resultado.xMotivo = Item.xMotivo;

            AnsiString Texto;
            // Only these three codes produce a procEventoNFe. For other codes Texto stays empty,
            // which also empties the XML of both the answer and the event.
            if (Item.cStat == 135 || Item.cStat == 136 || Item.cStat == 155) {
                Texto = MontarProcEvento(i, j);
                // The file gets the text as it was assembled; decoding comes afterwards and
                // affects only the XML kept in memory.
                GravarProcEvento(Evento, Item, Texto);
                Texto = DecodificarEntidades(Texto, true);
            }
            Item.XML = Texto;
            Resultado.XML = Texto;
            break;
        }
    }
    // True means that the batch was processed, not that its events were registered: a refused
    // event shows only in its own RetInfEvento.cStat.
    return true;
}

// The registered event as distributed: the signed request event with the authority's answer.
AnsiString TNFeEnvEvento::MontarProcEvento(std::size_t IndiceEvento, std::size_t IndiceRetorno) {
    const AnsiString Versao = "\"" + FOwnerNFe.LerVersaoDeParams(loEvento) + "\"";
    TLeitor Leitor;
    const auto Grupo = [&Leitor](const AnsiString& Tag, std::size_t Indice) {
        // Loop indexes start at 0 and the reader's occurrences at 1, so the second event, index 1,
        // asks for occurrence 2.
        return Leitor.ExtrairGrupo(1, Tag, "", static_cast<int>(Indice) + 1);
    };
    // The event and its signature come from the sent message and the answer from
    // ConteudoResultado, so the reader's text is switched between the two. Request and answer have
    // separate indexes because their order may differ.
    Leitor.Arquivo = DadosMsg;
    const AnsiString Evento = Grupo("infEvento", IndiceEvento);
    const AnsiString SignedInfo = Grupo("SignedInfo", IndiceEvento);
    const AnsiString SignatureValue = Grupo("SignatureValue", IndiceEvento);
    const AnsiString KeyInfo = Grupo("KeyInfo", IndiceEvento);
    Leitor.Arquivo = ConteudoResultado;
    const AnsiString Retorno = Grupo("infEvento", IndiceRetorno);

    return "<procEventoNFe versao=" + Versao + " xmlns=\"" + NAME_SPACE + "\">" + "<evento versao=" + Versao +
           ">" + Evento + "<Signature xmlns=\"" + DSIG_NAME_SPACE + "\">" + SignedInfo + SignatureValue +
           KeyInfo + "</Signature></evento>" + "<retEvento versao=" + Versao + ">" + Retorno +
           "</retEvento>" + "</procEventoNFe>";
}

void TNFeEnvEvento::GravarProcEvento(TInfEventoCollectionItem& Evento, TRetInfEvento& Retorno,
                                     const AnsiString& Texto) {
    if (!FConfiguracoesNFe.Arquivos().Salvar)
        return;
    const AnsiString& Id = Evento.InfEvento.Id;
    // The Id becomes a file name, so it must be "ID" and 52 digits. SoDigitos then drops the
    // prefix, which leaves a name of 52 digits and the suffix.
    if (!IdDeEventoDeArquivo(Id)) {
        RegistrarMensagem(A("Id de evento inválido, procEventoNFe não gravado: ") + Id, false);
        return;
    }
    const AnsiString NomeArquivo = SoDigitos(Id) + "-procEventoNFe.xml";
    const AnsiString Pasta = CaminhoComBarra(PastaEvento(Evento.InfEvento.CNPJ));
    // A file that could not be written is not named as saved.
    if (FOwner.Gravar(NomeArquivo, Texto, Pasta, true)) {
        Retorno.NomeArquivo = Pasta + NomeArquivo;
        Evento.RetInfEvento.NomeArquivo = Retorno.NomeArquivo;
    }
}

void TNFeEnvEvento::GravarPedido() {
    // CNPJ is the first event's, stored by DefinirURL and emptied by Limpar, so the request and
    // the answer of one batch share a folder.
    GravarArquivos(NomeArqEnvio, DadosMsg, true, TextoEnvelope, true, PastaEvento(CNPJ));
}

void TNFeEnvEvento::GravarResposta() {
    GravarArquivos(NomeArqResposta, ConteudoResultado, true, RespostaSoap, true, PastaEvento(CNPJ));
}

AnsiString TNFeEnvEvento::MontarTextoLog() {
    TRetEventoNFe& Retorno = *FRetornoEvento;
    AnsiString Texto =
        LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo);
    // An answer refused as a whole may hold no events, so the first one is read only when it
    // exists.
    if (Retorno.retEvento().Count() > 0)
        Texto += LinhaRecebimento(Retorno.retEvento()[0].RetInfEvento.dhRegEvento);
    return Texto;
}

AnsiString TNFeEnvEvento::MontarPrefixoArquivo() {
    // The batch number prefixes the file names, so batch 7 gives "7"; batches that reuse a number
    // share their prefix.
    return std::to_string(idLote);
}
