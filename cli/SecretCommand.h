#pragma once

#include "cli/Session.h"

namespace cli {

// "secret store --cnpj CNPJ" and "secret remove --cnpj CNPJ": a certificate's password or PIN in the
// desktop's secret service, where "secret = secret-service" of the companies file finds it.
void AddSecretCommand(CLI::App& App, const CommonOptions& Common, int& Exit);

}  // namespace cli
