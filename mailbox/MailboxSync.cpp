/*
 * Fetches the tax documents addressed to one CNPJ or CPF, answer after answer, and remembers on
 * disk how far it got. A run takes the lock, reads the kept state, decides whether a query is
 * allowed yet, and then loops: ask from ultNSU, settle the delivered documents, save the manifest
 * queue, save the state, send manifests. That order matters, because the saved NSU must not pass a
 * document or summary that is not yet on disk; a run that breaks off earlier gets the same answer
 * again. The single-NSU fetch shares the lock, the request object and the settling step, but
 * leaves the state file alone.
 */
#include "mailbox/MailboxSync.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "dfe/ProgramFolders.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxDistDFeInt.h"
#include "mailbox/MailboxState.h"
#include "nfe/RecipientManifest.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "security/SavedDocumentCheck.h"

namespace {

// Tested before the general failure check in both operations, so this refusal becomes msBlocked
// and does not go through GerarException.
constexpr int kConsumoIndevido = 656;
constexpr int kNothingFound = 137;

// Used for warning texts only; a moment that strftime cannot fit gives an empty text.
AnsiString LocalTime(std::time_t Moment) {
    std::tm Parts{};
    localtime_r(&Moment, &Parts);
    char Text[32];
    return std::strftime(Text, sizeof Text, "%d/%m/%Y %H:%M:%S", &Parts) ? Text : "";
}

// Both NSUs of an answer that goes on must be numbers of the layout; anything else is not trusted.
std::uint64_t AnswerNSU(const AnsiString& Name, const AnsiString& Value) {
    const auto NSU = ParseNSU(Value);
    if (!NSU)
        throw EVornDFeException(A("Resposta da distribuição com ") + Name + A(" inválido: ") + Value);
    return *NSU;
}

}  // namespace

std::filesystem::path TMailboxSync::DefaultDataFolder() {
    return platform::ToSystemPath(CurrentProgramFolders().Data);
}

TMailboxSync::TMailboxSync(TVornNFe& Nfe, std::filesystem::path DataFolder)
    : FNfe(Nfe), FDataFolder(std::move(DataFolder)) {}

// A formatted CNPJ and its bare digits give the same name, so both reach the same files. The
// environment is part of it because each one has its own NSU sequence, lock and queue: production
// ends in "-1", everything else in "-2". The configuration is read at each call, so changing it
// switches files.
AnsiString TMailboxSync::CompanyAndEnvironment(const AnsiString& CNPJCPF) const {
    // Digits only: the name never leaves the folder.
    const AnsiString Environment = FNfe.Configuracoes().WebServices().Ambiente() == taProducao ? "1" : "2";
    return SoDigitos(CNPJCPF) + "-" + Environment;
}

AnsiString TMailboxSync::Name(const AnsiString& CNPJCPF) const {
    return "nsu-" + CompanyAndEnvironment(CNPJCPF);
}

std::filesystem::path TMailboxSync::StateFile(const AnsiString& CNPJCPF) const {
    return FDataFolder / (Name(CNPJCPF) + ".ini");
}

std::filesystem::path TMailboxSync::LockFile(const AnsiString& CNPJCPF) const {
    return FDataFolder / (Name(CNPJCPF) + ".lock");
}

std::filesystem::path TMailboxSync::ManifestFile(const AnsiString& CNPJCPF) const {
    return FDataFolder / ("ciencia-" + CompanyAndEnvironment(CNPJCPF) + ".txt");
}

// The list follows the configured download folder, or the general save folder when that is empty,
// and not FDataFolder. Changing those settings therefore makes earlier pending documents invisible
// to later runs.
PendingDocuments TMailboxSync::Pending(const AnsiString& CNPJCPF) const {
    auto& Arquivos = FNfe.Configuracoes().Arquivos();
    AnsiString Downloads = Arquivos.DownloadNFe().PathDownload;
    if (Downloads.empty())
        Downloads = Arquivos.PathSalvar();
    return PendingDocuments(CaminhoComBarra(Downloads) + "Pendentes", Name(CNPJCPF));
}

// Expects digits only and checks just their number, 14 for a CNPJ or 11 for a CPF. When
// GerarException returns instead of raising, the caller sees msFailed and an empty result. The
// caller must keep the returned lock alive for the whole operation, since it is what keeps a
// second sync off the same files.
std::optional<MailboxLock> TMailboxSync::Start(const AnsiString& Document, const TMailboxSyncOptions& Options,
                                               TMailboxSyncResult& Result) {
    if (Document.size() != 14 && Document.size() != 11) {
        FNfe.GerarException(A("CNPJ/CPF inválido para a sincronização: ") + Document);
        Result.Outcome = msFailed;
        return std::nullopt;
    }
    std::optional<MailboxLock> Lock = MailboxLock::Acquire(LockFile(Document), Options.WaitForLock);
    if (!Lock)
        Result.Outcome = msBusy;
    return Lock;
}

// Works on the answer the distribution service holds now, so it must run before the next Executar.
// Documents are sorted into saved and not saved first, and the pending list is changed only after
// the loop: an unreadable NSU raises before the list is touched. Manifests may be null, and then
// no key is queued or closed.
void TMailboxSync::Settle(PendingDocuments& Pending, TMailboxSyncResult& Result, std::size_t& SavedNow,
                          std::size_t& PendingNow, ManifestQueue* Manifests) {
    const TRetDistDFeInt& Answer = FNfe.WebServices().DistribuicaoDFe().RetDistDFeInt();
    std::vector<const TDistributedDocument*> NotSaved;
    std::vector<AnsiString> Saved;
    for (const auto& Delivered : Answer.docZip()) {
        // Parsed and written out again so that the text has the same fixed form as the NSUs in the
        // pending list, which are compared as strings.
        const AnsiString NSU = NSUText(AnswerNSU("NSU", Delivered->NSU));
        // A file name is the sign that the document was saved; without one it goes to the pending
        // list with its Error as the reason.
        if (!Delivered->FileName.empty()) {
            Saved.push_back(NSU);
            if (Manifests && Delivered->schema.starts_with("resNFe")) {
                if (const AnsiString Key = SummaryKey(Delivered->Document); !Key.empty())
                    Manifests->Add(Key);
            }
            // Done also records a key that was never queued, so a summary of the same invoice
            // arriving later is not queued by Add.
            if (Delivered->schema.starts_with("procNFe")) {
                // The whole invoice came: its summary needs no manifest any more.
                if (const AnsiString Key = InvoiceKey(Delivered->Document); Manifests && !Key.empty())
                    Manifests->Done(Key);
                Result.SavedInvoices.push_back(Delivered->FileName);
                // The check does not change what counts as saved: an invoice that fails it stays
                // on disk, still leaves the pending list and is only reported in Unverified.
                const SavedDocumentCheck Check =
                    CheckSavedFile(FNfe.SSL(), platform::ToSystemPath(Delivered->FileName));
                if (!Check.Verified)
                    Result.Unverified.push_back({NSU, Delivered->FileName, Check.Message});
            }
            continue;
        }
        NotSaved.push_back(Delivered.get());
        Result.NotSaved.push_back("NSU " + NSU + " - " + Delivered->Error);
        Result.NotSavedNSU.push_back(NSU);
    }
    // Keep raises when it cannot store a raw copy, which stops the run before the caller moves its
    // NSU past the document.
    Pending.Keep(NotSaved);
    Pending.Resolve(Saved);
    SavedNow = Saved.size();
    PendingNow = NotSaved.size();
    Result.Saved += SavedNow;
}

// Tried lives as long as the run and holds each key already sent. A key that got no answer is
// still waiting in the queue, and without this set every later answer of the same run would send
// it again.
void TMailboxSync::SendCiencia(const AnsiString& Documento, ManifestQueue& Manifests,
                               std::set<AnsiString>& Tried, TMailboxSyncResult& Result) {
    std::vector<AnsiString> Keys;
    for (const AnsiString& Key : Manifests.Waiting())
        if (Tried.insert(Key).second)
            Keys.push_back(Key);
    if (Keys.empty())
        return;
    for (const ManifestAnswer& Answer : SendRecipientManifests(FNfe, Documento, Keys, teManifDestCiencia)) {
        if (Answer.Done()) {
            Manifests.Done(Answer.Key);
            ++Result.Manifested;
            continue;
        }
        // A cStat other than 0 means the authority did answer and refused, so the key is closed
        // for good.
        if (Answer.cStat != 0) {
            Manifests.Refused(Answer.Key);
            Result.ManifestFailures.push_back(Answer.Key + " - " + std::to_string(Answer.cStat) + " " +
                                              Answer.xMotivo);
        } else {
            // No answer: the key stays queued for the next run.
            Result.ManifestFailures.push_back(Answer.Key + " - " + Answer.Failure);
        }
    }
    Manifests.Save();
}

// Returns early, without a query, when the input is invalid, the lock is taken, the state is
// damaged or the rest is not over. Lock is a local of the whole function, so it is held through
// any sleep and every query until the return.
TMailboxSyncResult TMailboxSync::Run(const AnsiString& CNPJCPF, const TMailboxSyncOptions& Options) {
    TMailboxSyncResult Result;
    const AnsiString Document = SoDigitos(CNPJCPF);
    const std::optional<MailboxLock> Lock = Start(Document, Options, Result);
    if (!Lock)
        return Result;
    PendingDocuments PendingList = Pending(Document);
    // Loaded before the checks below so that the results of early returns also list what is
    // pending.
    Result.Pending = PendingList.Load();

    const MailboxStateFile StateStore(StateFile(Document));
    const TLoadedMailboxState Loaded = StateStore.Load();
    TMailboxState State = Loaded.State;
    const std::time_t NowTime = std::time(nullptr);
    // The authority may still count an hour from the last write of a state we cannot read.
    const std::time_t DamagedHour = Loaded.DamagedAt ? Loaded.DamagedAt + kMailboxRestSeconds : 0;
    // A damaged state without Reset stops here, since going on would mean silently starting again
    // from NSU 0.
    if (Loaded.Source == MailboxStateSource::Damaged || Options.Reset) {
        if (Loaded.Source == MailboxStateSource::Damaged && !Options.Reset) {
            Result.Outcome = msStateDamaged;
            Result.NextQuery = std::max(DamagedHour, NowTime);
            Result.Warnings.push_back(A("Estado da sincronização ilegível: ") +
                                      platform::FromSystemPathLossy(StateStore.File()));
            return Result;
        }
        // Only the position is reset. NextQuery and LastAnswer keep their loaded values, so Reset
        // cannot be used to skip the rest.
        State.ultNSU = 0;
    }
    // The previous state may be older than the damaged one, so its NextQuery may be too early; the
    // later of the two times counts. An older ultNSU only means that some documents are delivered
    // again.
    if (Loaded.Source == MailboxStateSource::Previous) {
        State.NextQuery = std::max(State.NextQuery, DamagedHour);
        Result.Warnings.push_back(A("Estado da sincronização ilegível (") +
                                  platform::FromSystemPathLossy(StateStore.File()) +
                                  A("); usado o estado anterior, último NSU ") + NSUText(State.ultNSU));
    }
    if (Options.Reset)
        State.NextQuery = std::max(State.NextQuery, DamagedHour);
    // Suppose it is 10:00 and the stored time is 15:00. With a last answer at 09:40 the rule gives
    // 10:40 and the run still waits; with a last answer at 14:00, itself in the future, the rule
    // gives 10:00 and the query goes out now.
    if (State.NextQuery > NowTime + kMailboxRestSeconds) {
        // No rest of the authority lasts longer: the clock was wrong when this was written, or is now.
        const std::time_t Rule = State.LastAnswer != 0 && State.LastAnswer <= NowTime
                                     ? State.LastAnswer + kMailboxRestSeconds
                                     : NowTime;
        Result.Warnings.push_back(A("Próxima consulta guardada para ") + LocalTime(State.NextQuery) +
                                  A(", mais de uma hora à frente (relógio alterado?); vale a regra da "
                                    "autoridade: ") +
                                  LocalTime(Rule));
        State.NextQuery = Rule;
    }
    Result.ultNSU = NSUText(State.ultNSU);
    if (NowTime < State.NextQuery) {
        // With NextQuery 120 seconds away, a WaitUpTo of 300 sleeps and goes on, while the default
        // of 0 returns msWaiting.
        if (State.NextQuery - NowTime > Options.WaitUpTo) {
            Result.Outcome = msWaiting;
            Result.NextQuery = State.NextQuery;
            return Result;
        }
        std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(State.NextQuery));
    }

    std::optional<ManifestQueue> Manifests;
    std::set<AnsiString> Tried;
    // Reached only when a query is allowed now, so a run that ends as msWaiting sends no manifests
    // either.
    if (Options.Ciencia) {
        Manifests.emplace(ManifestFile(Document));
        Manifests->Load();
        // What an earlier run queued and could not send goes first.
        SendCiencia(Document, *Manifests, Tried, Result);
    }

    TDistribuicaoDFe& Distribution = FNfe.WebServices().DistribuicaoDFe();
    for (;;) {
        // The state was saved after the previous answer, so the next run continues from there. A
        // MaxQueries of 0 ends here before any query.
        if (Result.Queries == Options.MaxQueries) {
            Result.Outcome = msCapped;
            return Result;
        }
        // The request object belongs to the service and is reused, also by FetchNSU. Clearing
        // chNFe and NSU keeps a value from an earlier request out of this one, which must carry
        // ultNSU alone.
        TDistDFeInt& Request = Distribution.Pedido();
        Request.cUFAutor = FNfe.Configuracoes().WebServices().UFCodigo();
        Request.CNPJCPF = Document;
        Request.chNFe.clear();
        Request.NSU.clear();
        Request.ultNSU = NSUText(State.ultNSU);
        const bool ok = Distribution.Executar();
        ++Result.Queries;

        const TRetDistDFeInt& Answer = Distribution.RetDistDFeInt();
        Result.cStat = Answer.cStat;
        Result.xMotivo = Answer.xMotivo;
        Result.maxNSU = Answer.maxNSU;
        State.LastAnswer = std::time(nullptr);
        // The position is saved unchanged together with the new rest, so later runs also hold back
        // until NextQuery.
        if (Answer.cStat == kConsumoIndevido) {
            State.NextQuery = State.LastAnswer + kMailboxRestSeconds;
            StateStore.Save(State);
            Result.Outcome = msBlocked;
            Result.NextQuery = State.NextQuery;
            return Result;
        }
        // Nothing is saved on this path, so the next run asks again from the same ultNSU.
        if (!ok) {
            FNfe.GerarException(Distribution.Mensagem);
            Result.Outcome = msFailed;
            return Result;
        }
        // Both numbers are parsed before settling, so a malformed answer raises before the pending
        // list, the queue or the state changes.
        const std::uint64_t LastOfAnswer = AnswerNSU("ultNSU", Answer.ultNSU);
        const std::uint64_t Maximum = AnswerNSU("maxNSU", Answer.maxNSU);

        TMailboxSyncProgress Step;
        Settle(PendingList, Result, Step.SavedNow, Step.PendingNow, Manifests ? &*Manifests : nullptr);
        // The queue is durable before the NSU moves past the summaries it was made from.
        if (Manifests && Manifests->Changed())
            Manifests->Save();
        const std::uint64_t Earlier = State.ultNSU;
        // The position never goes back. From 100, an answer with ultNSU 150 and maxNSU 230 moves
        // to 150 and the loop goes on; an answer with 90 leaves it at 100, equal to Earlier, and
        // ends the run instead of repeating the same query.
        State.ultNSU = std::max(State.ultNSU, LastOfAnswer);
        // An answer that does not move the sequence on ends the run as "nothing more" does.
        const bool Finished =
            Answer.cStat == kNothingFound || State.ultNSU >= Maximum || State.ultNSU == Earlier;
        if (Finished)
            State.NextQuery = State.LastAnswer + kMailboxRestSeconds;
        // Saved after every answer, not just the last, so an interrupted run loses at most the
        // answer it was working on. Documents delivered twice do no harm: Keep replaces the entry
        // and Add ignores a known key.
        StateStore.Save(State);
        Result.ultNSU = NSUText(State.ultNSU);
        // Sent after the state is saved, so a failure here cannot undo the progress; the keys are
        // already in the queue file.
        if (Manifests)
            SendCiencia(Document, *Manifests, Tried, Result);
        if (OnProgress) {
            Step.Query = Result.Queries;
            Step.cStat = Answer.cStat;
            Step.ultNSU = Result.ultNSU;
            Step.maxNSU = Answer.maxNSU;
            Step.Saved = Result.Saved;
            OnProgress(Step);
        }
        // Outcome still has its default, msUpToDate, which also covers an answer that did not move
        // the position.
        if (Finished) {
            Result.NextQuery = State.NextQuery;
            Result.Pending = PendingList.Load();
            return Result;
        }
        Result.Pending = PendingList.Load();
    }
}

// Uses only WaitForLock from Options. The kept NSU and NextQuery are neither read nor written, so
// asking for an old document does not disturb the sequence Run follows.
TMailboxSyncResult TMailboxSync::FetchNSU(const AnsiString& CNPJCPF, const AnsiString& NSU,
                                          const TMailboxSyncOptions& Options) {
    TMailboxSyncResult Result;
    const AnsiString Document = SoDigitos(CNPJCPF);
    const auto Number = ParseNSU(NSU);
    if (!Number) {
        FNfe.GerarException(A("NSU inválido: ") + NSU);
        Result.Outcome = msFailed;
        return Result;
    }
    const std::optional<MailboxLock> Lock = Start(Document, Options, Result);
    if (!Lock)
        return Result;
    PendingDocuments PendingList = Pending(Document);
    TDistribuicaoDFe& Distribution = FNfe.WebServices().DistribuicaoDFe();
    TDistDFeInt& Request = Distribution.Pedido();
    Request.cUFAutor = FNfe.Configuracoes().WebServices().UFCodigo();
    Request.CNPJCPF = Document;
    Request.chNFe.clear();
    // The counterpart of the clearing in Run: an ultNSU left from there must not travel with a
    // request for one NSU.
    Request.ultNSU.clear();
    Request.NSU = NSUText(*Number);
    const bool ok = Distribution.Executar();
    Result.Queries = 1;
    const TRetDistDFeInt& Answer = Distribution.RetDistDFeInt();
    Result.cStat = Answer.cStat;
    Result.xMotivo = Answer.xMotivo;
    Result.maxNSU = Answer.maxNSU;
    // Stands even when the delivered document could not be saved; NotSaved and Pending tell that
    // case apart.
    Result.Outcome = msFetched;
    if (Answer.cStat == kConsumoIndevido) {
        Result.Outcome = msBlocked;
    } else if (!ok) {
        FNfe.GerarException(Distribution.Mensagem);
        Result.Outcome = msFailed;
    } else {
        std::size_t SavedThisAnswer = 0, KeptThisAnswer = 0;
        // No queue is passed, so a summary fetched this way is not queued for a manifest.
        Settle(PendingList, Result, SavedThisAnswer, KeptThisAnswer, nullptr);
    }
    Result.Pending = PendingList.Load();
    return Result;
}
