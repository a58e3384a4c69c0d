#pragma once

#include "cli/Session.h"

namespace cli {

// "certificates": the certificates of the store, to pick one's serial number for --serial.
void AddCertificatesCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
