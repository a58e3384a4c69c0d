#pragma once

#include <string>
#include <vector>

#include "platform/Text.h"

namespace cli {

// The keys of the command line, then those of the file ("-": standard input), one a line; blank lines
// are skipped. Raises std::runtime_error when the file cannot be read.
std::vector<std::string> GatherKeys(const std::vector<std::string>& Keys, const std::string& KeysFile);

// Why the typed key cannot be an NF-e key (the window's checks, then the check digit: the authority
// would only refuse such a key after a manifest was sent); empty when it can.
AnsiString KeyProblem(const AnsiString& Typed);

// The typed text as the component takes it (Windows-1252 where it can be, else as typed).
AnsiString TypedAsAnsi(const std::string& Typed);

}  // namespace cli
