#pragma once

#include "cli/Session.h"

namespace cli {

// "danfe FILE|KEY...": the DANFE (PDF) of saved invoices.
void AddDanfeCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
