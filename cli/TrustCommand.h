#pragma once

#include "cli/Session.h"

namespace cli {

// "trust import FILE" and "trust list": the ICP-Brasil authorities trusted besides the system's store.
void AddTrustCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
