#pragma once

#include "cli/Session.h"

namespace cli {

// "manifest": one of the recipient's four manifests for each key, up to 20 keys per request.
void AddManifestCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
