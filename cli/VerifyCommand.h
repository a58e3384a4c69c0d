#pragma once

#include "cli/Session.h"

namespace cli {

// "verify FILE...": whether saved invoices and events carry valid signatures of trusted signers.
void AddVerifyCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
