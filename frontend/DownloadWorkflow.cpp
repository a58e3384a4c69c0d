/*
 * Takes one typed access key through to a saved invoice: Run checks the key and the justification,
 * sends the manifest event, waits, asks for the download and then judges the outcome by whether
 * the invoice file is on disk. The two private steps fill the DownloadResult that Run returns, so
 * whatever they stored before an exception is still there in a Failed result. Requests and answers
 * live in the caller's TVornNFe, which is held by reference like the folders, so both must outlive
 * the workflow.
 */
#include "frontend/DownloadWorkflow.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxConversao.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxEventoNFe.h"
#include "documents/dcxRetDownloadNFe.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "frontend/WorkingFolders.h"
#include "nfe/RecipientManifest.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "webservices/AnswerFileNames.h"

namespace frontend {

KeyCheck CheckKey(std::string_view Typed) {
    KeyCheck Check{Trim(Typed), {}};
    // The length is tested before the digits, so a key typed in groups with spaces between them
    // stops at the length message even if it holds 44 digits.
    if (Check.Key.empty())
        Check.Problem = A("Chave de acesso não informada");
    else if (Check.Key.size() != 44)
        Check.Problem = "A Chave de acesso deve conter 44 caracteres";
    else if (SoDigitos(Check.Key).size() != 44)
        Check.Problem = A("A Chave de acesso deve conter 44 números");
    // A refused key is cleared, so exactly one of Key and Problem is filled on return.
    if (!Check.Problem.empty())
        Check.Key.clear();
    return Check;
}

namespace {

// The locale the user chose for dates (LC_ALL, LC_TIME, LANG, the first one set), or nothing when it is
// the C locale or not installed.
std::optional<std::locale> UserTimeLocale() {
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=pt_BR.UTF-8
    // gives nothing, and a name that is not installed does not fall through to the next variable.
    for (const char* Variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* Name = std::getenv(Variable);
        if (!Name || !*Name)
            continue;
        const std::string_view Chosen(Name);
        if (Chosen == "C" || Chosen == "POSIX" || Chosen.starts_with("C."))
            return std::nullopt;
        try {
            return std::locale(Name);
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

AnsiString LocaleDateTime(TDateTime Value) {
    // Midnight cannot be told from a missing time, so a value at exactly 00:00:00 is shown as the
    // date alone.
    const bool WithTime = TimeOf(Value).Value != 0.0;
    const std::optional<std::locale> User = UserTimeLocale();
    if (!User) {
        // No locale chosen: the component's own day/month/year form rather than the C locale's.
        return WithTime ? FormatarDataHora(Value) : FormatarData(Value);
    }
    const std::tm Parts = ToTm(Value);
    std::ostringstream Out;
    Out.imbue(*User);
    Out << std::put_time(&Parts, WithTime ? "%x %X" : "%x");
    AnsiString Text;
    // Component text is Windows-1252, so the locale's output must convert from UTF-8; when it does
    // not, the component's own form is used, as when no locale is chosen.
    if (!platform::Utf8ToCp1252(Out.str(), Text))
        return WithTime ? FormatarDataHora(Value) : FormatarData(Value);
    return Text;
}

AnswerFields EventAnswerFields(const TRetInfEvento& Answer) {
    return {
        {"Id: ", Answer.Id},
        {"tpAmb: ", TipoAmbienteParaTexto(Answer.tpAmb)},
        {"verAplic: ", Answer.verAplic},
        {"cOrgao: ", std::to_string(Answer.cOrgao)},
        {"cStat: ", std::to_string(Answer.cStat)},
        {"xMotivo: ", Answer.xMotivo},
        {"chNFe: ", Answer.chNFe},
        {"tpEvento: ", TpEventoParaTexto(Answer.tpEvento)},
        {"xEvento: ", Answer.xEvento},
        {"nSeqEvento: ", std::to_string(Answer.nSeqEvento)},
        {"CNPJDest: ", Answer.CNPJDest},
        {"emailDest: ", Answer.emailDest},
        {"dhRegEvento: ", LocaleDateTime(Answer.dhRegEvento)},
        {"nProt: ", Answer.nProt},
    };
}

AnsiString EventAnswerText(const AnswerFields& Fields) {
    AnsiString Text;
    for (const auto& [Label, Value] : Fields) {
        // The return goes before each field except the first, so the text does not end with one.
        if (!Text.empty())
            Text += '\r';
        Text += Label + Value;
    }
    return Text;
}

bool NotDeliveredByDistribution(int cStat) {
    // 217 unknown invoice, 632 past the time the authority keeps it, 640 not a party to it.
    return cStat == 217 || cStat == 632 || cStat == 640;
}

AnsiString UnverifiedSignatureLine(const SavedDocumentCheck& Check) {
    return A("Atenção: assinatura não verificada - ") + Check.Message;
}

// Run calls both hooks without testing them, so each must hold a callable; an empty std::function
// throws std::bad_function_call.
DownloadWorkflow::DownloadWorkflow(TVornNFe& Nfe, const WorkingFolders& Folders, WorkflowHooks Hooks)
    : FNfe(Nfe), FFolders(Folders), FHooks(std::move(Hooks)) {}

DownloadResult DownloadWorkflow::Run(std::string_view TypedKey, const AnsiString& CNPJ,
                                     const ManifestChoice& Manifest) {
    DownloadResult Result;
    const KeyCheck Check = CheckKey(TypedKey);
    // These checks come before the try block, so an exception thrown by Show here reaches the
    // caller instead of ending as Failed.
    if (!Check.Problem.empty()) {
        Result.Outcome = DownloadOutcome::InvalidKey;
        Result.Message = Check.Problem;
        FHooks.Show(MessageKind::KeyProblem, Result.Message);
        return Result;
    }
    Result.Key = Check.Key;
    try {
        // Refused here rather than by the authority, as a typing mistake is.
        if (AnsiString Problem = JustificationProblem(Manifest.Type, Manifest.Justification);
            !Problem.empty()) {
            Result.Outcome = DownloadOutcome::InvalidJustification;
            Result.Message = std::move(Problem);
            FHooks.Show(MessageKind::KeyProblem, Result.Message);
            return Result;
        }
        // Set before anything is sent, so a Failed result from the later steps still names the
        // file that was expected. Downloads() ends with a separator, which is why the name is
        // simply appended.
        Result.File = FFolders.Downloads() + InvoiceFileName(Result.Key);
        // The cStat of the manifest's answer is recorded but not tested here: only an exception
        // keeps the wait and the download from following.
        EnviarManifestacao(Result.Key, CNPJ, Manifest, Result);
        FHooks.Wait(kWaitMilliseconds);
        Download(Result.Key, CNPJ, Result);
        // Judged by the file alone: one kept from an earlier download of the key counts as well.
        if (std::filesystem::exists(platform::ToSystemPath(Result.File))) {
            Result.Outcome = DownloadOutcome::Delivered;
            Result.Message = "Download do xml efetuado com sucesso";
            Result.Signature = CheckSavedFile(FNfe.SSL(), platform::ToSystemPath(Result.File));
            if (!Result.Signature->Verified)
                Result.Message += "\r" + UnverifiedSignatureLine(*Result.Signature);
        } else {
            Result.Outcome = DownloadOutcome::Refused;
            // At most one reason follows the general text. A summary gives the item's reason;
            // otherwise the distribution's own reason is added only when no item status was stored
            // and its cStat is one of the three refusals, for example DownloadStatus 640 with
            // ItemStatus 0.
            Result.Message =
                A("Não foi possível baixar o xml, faça uma consulta manual no site do sefaz "
                  "para ver a disponibilidade desta chave de acesso");
            // Today's road: the authority sent the summary, the invoice comes after the manifest.
            if (Result.SummaryOnly)
                Result.Message += "\r" + Result.ItemReason;
            else if (Result.ItemStatus == 0 && NotDeliveredByDistribution(Result.DownloadStatus))
                Result.Message += "\r" + Result.DownloadReason;
        }
        FHooks.Show(MessageKind::Outcome, Result.Message);
        // Only names noted by StartUp are tried, so this removes copies written again under one of
        // those names and leaves new names in place. An exception earlier in the block skips it.
        FFolders.LimparPastaTemp(FNfe.Configuracoes().Arquivos().PathSalvar());
    } catch (const std::exception& E) {
        // Overwrites an outcome already set, so an exception from the signature check or the
        // cleaning reports Failed even when the invoice file exists.
        Result.Outcome = DownloadOutcome::Failed;
        Result.Message = E.what();
        FHooks.Show(MessageKind::Failure, Result.Message);
    }
    return Result;
}

void DownloadWorkflow::EnviarManifestacao(const AnsiString& Key, const AnsiString& CNPJ,
                                          const ManifestChoice& Manifest, DownloadResult& Result) {
    TInfEventoCollection& Eventos = FNfe.EventoNFe().Evento();
    // The component keeps its collection between runs; without the clearing, the event of an
    // earlier key would be sent along with this one.
    Eventos.Clear();
    TInfEvento& Evento = Eventos.Add().InfEvento;
    Evento.SetcOrgao(91);
    Evento.chNFe = Key;
    Evento.CNPJ = CNPJ;
    Evento.dhEvento = Now();
    Evento.tpEvento = Manifest.Type;
    Evento.detEvento.xJust = Trim(Manifest.Justification);
    FNfe.EnviarEvento(1);

    TRetInfEventoCollection& Respostas = FNfe.WebServices().NFeEnvEvento().RetornoEvento().retEvento();
    // One event was added, so the first record is taken as its answer. With no record, the
    // exception leaves Answer empty and EventStatus 0, and the download is not asked for.
    if (Respostas.Count() == 0)
        throw EVornDFeException("Retorno do evento sem o registro retEvento");
    Result.Answer = EventAnswerFields(Respostas[0].RetInfEvento);
    Result.EventStatus = Respostas[0].RetInfEvento.cStat;
    Result.EventRegistered = Respostas[0].RetInfEvento.dhRegEvento;
    FHooks.Show(MessageKind::Answer, EventAnswerText(Result.Answer));
}

void DownloadWorkflow::Download(const AnsiString& Key, const AnsiString& CNPJ, DownloadResult& Result) {
    TDownloadNFe& Pedido = FNfe.DownloadNFe().Download();
    Pedido.CNPJ = CNPJ;
    Pedido.Chaves().Clear();
    Pedido.Chaves().Add().chNFe = Key;
    try {
        FNfe.Download();
    } catch (const EVornDFeException&) {
        // Today's road: the authority's answer that it will not deliver this key is the key's outcome,
        // as the item of the download service's answer is on the old road.
        const int Status = FNfe.WebServices().NFeDownloadNFe().RetornoDownload().cStat;
        if (!FNfe.Configuracoes().WebServices().UseCurrentServices() || !NotDeliveredByDistribution(Status))
            throw;
    }

    TRetDownloadNFe& Resposta = FNfe.WebServices().NFeDownloadNFe().RetornoDownload();
    Result.DownloadStatus = Resposta.cStat;
    Result.DownloadReason = Resposta.xMotivo;
    // Without an item for this key the item fields keep their defaults, which Run relies on when
    // it tests ItemStatus for 0; if several match, the last one wins.
    for (const auto& Item : Resposta.retNFe())
        if (Item->chNFe == Key) {
            Result.ItemStatus = Item->cStat;
            Result.ItemReason = Item->xMotivo;
            Result.SummaryOnly = Item->SummaryOnly;
        }
}

}  // namespace frontend
