#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "mailbox/MailboxState.h"
#include "mailbox/ManifestQueue.h"
#include "mailbox/PendingDocuments.h"
#include "platform/Text.h"

class TVornNFe;

// Where a sync stands after each answer of the authority.
struct TMailboxSyncProgress {
    std::size_t Query = 0;  // 1 for the run's first answer
    int cStat = 0;
    AnsiString ultNSU;
    AnsiString maxNSU;
    std::size_t SavedNow = 0;    // documents of this answer saved
    std::size_t PendingNow = 0;  // documents of this answer kept raw
    std::size_t Saved = 0;       // documents saved so far in this run
};

enum TMailboxSyncOutcome {
    msUpToDate,      // the last NSU was reached: the next query is allowed at NextQuery
    msWaiting,       // nothing was asked: an earlier run was told to wait until NextQuery
    msBlocked,       // the authority refused the query (656, consumo indevido) until NextQuery
    msCapped,        // the run made as many queries as it may; the next run goes on from ultNSU
    msBusy,          // another sync of the same CNPJ and environment is running; nothing was asked
    msStateDamaged,  // the kept state cannot be read: nothing was asked (Reset starts again on purpose)
    msFetched,       // FetchNSU: the one document was asked for again
    msFailed,        // the service failed and a log handler took the failure
};

// Settings of ours for one run.
struct TMailboxSyncOptions {
    std::size_t MaxQueries = 100;  // a server that never lets ultNSU reach maxNSU ends here
    bool WaitForLock = false;      // wait for a running sync instead of stopping
    // When the next allowed query is at most this far away, wait for it instead of stopping (so an
    // hourly timer that fires a little early does not skip an hour).
    std::time_t WaitUpTo = 0;
    // Start again from NSU 0, also when the kept state cannot be read; the authority's hour still counts.
    bool Reset = false;
    // After each answer, register "Ciência da Operação" for every summary not manifested yet, so that the
    // next allowed query brings the whole invoice.
    bool Ciencia = false;
};

// An invoice saved in this run whose signatures do not verify: kept, and the user is told.
struct TUnverifiedDocument {
    AnsiString NSU;
    AnsiString FileName;
    AnsiString Reason;  // what failed, as the signature check says it
};

struct TMailboxSyncResult {
    TMailboxSyncOutcome Outcome = msUpToDate;
    std::size_t Queries = 0;
    std::size_t Saved = 0;
    int cStat = 0;  // of the last answer
    // "NSU n - reason" of each document that was delivered in this run and not saved (kept raw).
    std::vector<AnsiString> NotSaved;
    std::vector<AnsiString> NotSavedNSU;
    // Every document that waits to be fetched again, this run's and earlier ones.
    std::vector<TPendingDocument> Pending;
    // Every invoice (nfeProc) saved in this run whose issuer's or authority's signature does not verify.
    std::vector<TUnverifiedDocument> Unverified;
    // The file of every invoice (nfeProc) saved in this run.
    std::vector<AnsiString> SavedInvoices;
    // "Ciência da Operação" registered in this run (now, or found registered before).
    std::size_t Manifested = 0;
    // "key - cStat xMotivo" (or why the request failed) of each one not registered.
    std::vector<AnsiString> ManifestFailures;
    // What the user should know: a state that fell back, a clock that jumped.
    std::vector<AnsiString> Warnings;
    AnsiString ultNSU;
    AnsiString maxNSU;
    AnsiString xMotivo;  // of the last answer
    std::time_t NextQuery = 0;
};

// Fetches every document addressed to a CNPJ (or CPF) with distNSU, from the last NSU kept for it and
// the configured environment until ultNSU reaches maxNSU, and saves each one through the distribution
// service (DistributionDocuments). It keeps the authority's limits by itself: after answer 137 or
// ultNSU = maxNSU, and after a 656, no query for an hour; a run inside that hour asks nothing and says
// when the next query is allowed. The last NSU and that time live in a small state file per CNPJ and
// environment, replaced durably after every answer and never before every document of the answer is
// saved or kept raw as pending.
class TMailboxSync {
public:
    // The program's data folder, where its documents are: beside a portable copy, in the user's data
    // folder for an installed one.
    static std::filesystem::path DefaultDataFolder();

    TMailboxSync(TVornNFe& Nfe, std::filesystem::path DataFolder = DefaultDataFolder());

    // Called after every answer that moved the sync on.
    std::function<void(const TMailboxSyncProgress&)> OnProgress;

    // Failures of the service (a refusal other than 656, a transport failure, an unreadable answer) raise
    // as the component's operations do; the kept state then stays where it was.
    TMailboxSyncResult Run(const AnsiString& CNPJCPF, const TMailboxSyncOptions& Options = {});
    // Asks for one NSU again (consNSU) and saves it; a pending document so saved leaves the list.
    TMailboxSyncResult FetchNSU(const AnsiString& CNPJCPF, const AnsiString& NSU,
                                const TMailboxSyncOptions& Options = {});

    std::filesystem::path StateFile(const AnsiString& CNPJCPF) const;
    std::filesystem::path LockFile(const AnsiString& CNPJCPF) const;
    // The summaries whose "Ciência da Operação" is to be registered, and those answered.
    std::filesystem::path ManifestFile(const AnsiString& CNPJCPF) const;
    // The pending documents of the CNPJ, in the folder "Pendentes" of the download folder.
    PendingDocuments Pending(const AnsiString& CNPJCPF) const;

private:
    TVornNFe& FNfe;
    std::filesystem::path FDataFolder;

    AnsiString Name(const AnsiString& CNPJCPF) const;
    AnsiString CompanyAndEnvironment(const AnsiString& CNPJCPF) const;
    // This run's hold on the CNPJ/CPF (digits); nothing, with the outcome in Result, when it cannot go on.
    std::optional<MailboxLock> Start(const AnsiString& Documento, const TMailboxSyncOptions& Options,
                                     TMailboxSyncResult& Result);
    // Keeps the answer's documents that were not saved, takes those saved off the pending list, checks
    // the signatures of the invoices saved and queues the summaries saved for their manifest.
    void Settle(PendingDocuments& Pending, TMailboxSyncResult& Result, std::size_t& SavedNow,
                std::size_t& PendingNow, ManifestQueue* Manifests);
    // Registers the queued "Ciência da Operação" not tried yet in this run and saves the queue.
    void SendCiencia(const AnsiString& Documento, ManifestQueue& Manifests, std::set<AnsiString>& Tried,
                     TMailboxSyncResult& Result);
};
