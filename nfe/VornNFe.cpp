/*
 * Binds the NF-e documents, configuration and web services into one component and runs its event,
 * download and e-mail operations. Events are completed from the loaded invoices, when there are
 * some, before the batch goes out; a download takes either the distribution or the download
 * service, as configured. Failures go through GerarException, which may return when a handler has
 * dealt with them, so the code after such a call must be ready to run.
 */
#include "nfe/VornNFe.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxConsts.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "nfe/DistributionDocuments.h"
#include "platform/StrUtils.h"

namespace {

// The same number as kManifestsPerRequest, so the batches that SendRecipientManifests cuts pass
// the check in EnviarEvento. Change both together.
constexpr std::size_t kMaximoEventosPorLote = 20;

}  // namespace

TDownload::TDownload() : FDownload(std::make_unique<TDownloadNFe>()) {}

// Defined here because the header only declares TDownloadNFe, and unique_ptr needs the complete
// type to delete it. The destructor of TVornNFe is here for the same reason.
TDownload::~TDownload() = default;

TVornNFe::TVornNFe() : TVornDFe([](TVornDFe& owner) { return std::make_unique<TConfiguracoesNFe>(&owner); }) {
    // The core copied its own (empty) namespace into the facade before this flavour existed.
    SSL().SetNameSpaceURI(GetNameSpaceURI());
    FNotasFiscais = std::make_unique<TNotasFiscais>();
    FEventoNFe = std::make_unique<TEventoNFe>();
    FDownloadNFe = std::make_unique<TDownload>();
    // The services receive references to the three holders created above, so those must exist
    // first.
    FWebServices =
        std::make_unique<TWebServices>(*this, *FNotasFiscais, *FEventoNFe, FDownloadNFe->Download());
    FRetDownloadNFe = std::make_unique<TRetDownloadNFe>();
}

TVornNFe::~TVornNFe() = default;

TConfiguracoesNFe& TVornNFe::Configuracoes() {
    // The cast holds because the constructor hands the core a factory that makes a
    // TConfiguracoesNFe.
    return static_cast<TConfiguracoesNFe&>(TVornDFe::Configuracoes());
}

const TConfiguracoesNFe& TVornNFe::Configuracoes() const {
    return static_cast<const TConfiguracoesNFe&>(TVornDFe::Configuracoes());
}

AnsiString TVornNFe::About() const {
    return "VornNFe Ver: 2.0.0a";
}

AnsiString TVornNFe::GetNomeModeloDFe() const {
    return PrefixoDoModelo(Configuracoes().Geral().ModeloDF());
}

AnsiString TVornNFe::GetNameSpaceURI() const {
    return NAME_SPACE;
}

bool TVornNFe::CstatConfirmada(int cStat) {
    // The leading colons pick the free function; without them the method would call itself. The
    // next two methods and SaveDistributedDocuments depend on the same thing.
    return ::CstatConfirmada(cStat);
}

bool TVornNFe::CstatCancelada(int cStat) {
    return ::CstatCancelada(cStat);
}

bool TVornNFe::UsaAutorizacao(TdcxVersaoDF VersaoDF, TdcxModeloDF ModeloDF, int cUF) {
    return ::UsaAutorizacao(VersaoDF, ModeloDF, cUF);
}

void TVornNFe::TransmitFailed(int HttpError, int InternalError, const AnsiString& URL,
                              const AnsiString& DadosEnviados, const AnsiString& SoapAction, bool& Retentar,
                              bool& Tratado) {
    if (OnTransmitError)
        OnTransmitError(HttpError, InternalError, URL, DadosEnviados, SoapAction, Retentar, Tratado);
}

void TVornNFe::SaveDistributedDocuments(TRetDistDFeInt& Answer) {
    ::SaveDistributedDocuments(*this, Answer);
}

void TVornNFe::SetStatus(TStatusNFe AValue) {
    // Setting the current status again does not notify, so the handler runs only on a real change
    // and already sees the new value.
    if (AValue == FStatus)
        return;
    FStatus = AValue;
    if (OnStatusChange)
        OnStatusChange(*this);
}

bool TVornNFe::EnviarEvento(int IdLote) {
    TInfEventoCollection& eventos = FEventoNFe->Evento();
    if (eventos.Count() == 0)
        GerarException("ERRO: Nenhum Evento adicionado ao Lote");
    if (eventos.Count() > kMaximoEventosPorLote)
        GerarException(
            A("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: ") +
            std::to_string(eventos.Count()));

    TNFeEnvEvento& servico = FWebServices->NFeEnvEvento();
    servico.idLote = IdLote;
    for (auto& item : eventos) {
        TInfEvento& evento = item->InfEvento;
        // Zero counts as not filled in and becomes 1, the first event of its kind for the invoice.
        // A number the caller set is kept.
        if (evento.nSeqEvento == 0)
            evento.nSeqEvento = 1;
        evento.tpAmb = Configuracoes().WebServices().Ambiente();
        if (FNotasFiscais->Count() > 0)
            ConferirComNFeCarregada(evento);
    }

    const bool ok = servico.Executar();
    if (!ok)
        GerarException(servico.Mensagem);
    return ok;
}

// Needs at least one loaded invoice, which EnviarEvento checks. An event without a key takes the
// first invoice and its key; one with a key must match a loaded invoice by digits alone, so
// punctuation in either does not matter.
void TVornNFe::ConferirComNFeCarregada(TInfEvento& Evento) {
    const AnsiString chave = SoDigitos(Evento.chNFe);
    std::size_t j = 0;
    if (!chave.empty()) {
        // Count serves as the mark for not found: with three invoices loaded, j stays 3 unless one
        // of 0 to 2 matches.
        j = FNotasFiscais->Count();
        for (std::size_t i = 0; i < FNotasFiscais->Count(); ++i) {
            if (SoDigitos(FNotasFiscais->Items(i).Chave) == chave) {
                j = i;
                break;
            }
        }
        if (j == FNotasFiscais->Count()) {
            GerarException(A("Não existe NFe com a chave [") + chave + "] carregada");
            return;  // handled: nothing to cross-check against
        }
    }
    const NotaFiscal& nota = FNotasFiscais->Items(j);

    if (Trim(Evento.CNPJ).empty())
        Evento.CNPJ = nota.CNPJCPFEmitente;
    if (chave.empty())
        Evento.chNFe = SoDigitos(nota.Chave);
    // Only a cancellation needs the protocol. It comes from the event, then the loaded invoice,
    // and last from a query to the authority, which uses the event's key and so must follow the
    // step that fills it.
    if (Trim(Evento.detEvento.nProt).empty() && Evento.tpEvento == teCancelamento) {
        Evento.detEvento.nProt = nota.nProt;
        if (Evento.detEvento.nProt.empty()) {
            TNFeConsulta& consulta = FWebServices->NFeConsulta();
            consulta.chNFe = Evento.chNFe;
            if (!consulta.Executar())
                GerarException(consulta.Mensagem);
            else
                Evento.detEvento.nProt = consulta.nProt;
        }
    }
}

bool TVornNFe::Download() {
    if (Configuracoes().WebServices().UseCurrentServices()) {
        AnsiString mensagem;
        const bool ok = DownloadThroughDistribution(*this, mensagem);
        if (!ok)
            GerarException(mensagem);
        return ok;
    }
    TNFeDownloadNFe& servico = FWebServices->NFeDownloadNFe();
    const bool ok = servico.Executar();
    if (!ok)
        GerarException(servico.Mensagem);
    return ok;
}

void TVornNFe::EnviarEmail() {
    SetStatus(stEmail);
    try {
        TVornDFe::EnviarEmail();
    } catch (...) {
        SetStatus(stOcioso);
        // The status returns to idle before the exception goes on, so a failed send does not leave
        // the component showing stEmail.
        throw;
    }
    SetStatus(stOcioso);
}
