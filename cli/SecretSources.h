#pragma once

#include <string>
#include <vector>

#include "platform/Text.h"

// Where a run without a terminal takes a PKCS#12 file's password or a token's PIN from, with no
// password in a file of the program's: the desktop's secret service, or a credential that systemd
// hands the unit. Failures raise std::runtime_error (component text).
namespace cli {

// The secret stored for the first of the CNPJs that has one (application=tarvix, cnpj=<digits>).
std::string LookUpInSecretService(const std::vector<AnsiString>& CNPJs);
// Stores (or replaces) the secret of the CNPJ in the default collection.
void StoreInSecretService(const AnsiString& CNPJ, const std::string& Secret);
// Removes it; false when there was none.
bool RemoveFromSecretService(const AnsiString& CNPJ);

// $CREDENTIALS_DIRECTORY/NAME, without a last line end.
std::string ReadCredential(const std::string& Name);

}  // namespace cli
