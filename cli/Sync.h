#pragma once

#include "cli/Session.h"

namespace cli {

// "sync": every document addressed to the certificate's CNPJ through today's distribution service,
// from the last NSU kept, with a progress line per answer; it keeps the authority's hourly limit.
void AddSyncCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
