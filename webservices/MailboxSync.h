#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/Text.h"

class TVornNFe;

// Where a sync stands after each answer of the authority.
struct TMailboxSyncProgress {
    AnsiString ultNSU;
    AnsiString maxNSU;
    std::size_t Saved = 0;  // documents saved so far in this run
};

enum TMailboxSyncOutcome {
    msUpToDate,  // the last NSU was reached: the next query is allowed at NextQuery
    msWaiting,   // nothing was asked: an earlier run was told to wait until NextQuery
    msBlocked,   // the authority refused the query (656, consumo indevido) until NextQuery
};

struct TMailboxSyncResult {
    TMailboxSyncOutcome Outcome = msUpToDate;
    std::size_t Queries = 0;
    std::size_t Saved = 0;
    // "NSU n - reason" of each document that was delivered but could not be read or named.
    std::vector<AnsiString> NotSaved;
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
// environment, replaced atomically after every answer.
class TMailboxSync {
public:
    // The user's data folder: $XDG_DATA_HOME/tarvix, by default ~/.local/share/tarvix.
    static std::filesystem::path DefaultDataFolder();

    TMailboxSync(TVornNFe& Nfe, std::filesystem::path DataFolder = DefaultDataFolder());

    // Called after every answer that moved the sync on.
    std::function<void(const TMailboxSyncProgress&)> OnProgress;

    // Failures of the service (a refusal other than 656, a transport failure) raise as the component's
    // operations do.
    TMailboxSyncResult Run(const AnsiString& CNPJCPF);

    std::filesystem::path StateFile(const AnsiString& CNPJCPF) const;

private:
    TVornNFe& FNfe;
    std::filesystem::path FDataFolder;
};
