#pragma once

#include "cli/Session.h"

namespace cli {

// "download": the window's workflow for each key, from the command line, a file or standard input.
void AddDownloadCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
