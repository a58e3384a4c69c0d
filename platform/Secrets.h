#pragma once

#include <string>

// Passwords and PINs in memory: copies are overwritten before their memory is replaced or freed, and
// the process keeps its memory out of core files and other users' debuggers.
namespace platform {

// Overwrites the whole buffer, spare capacity included, and empties the text.
void WipeSecret(std::string& Secret);
// Overwrites the old value, then takes the new one.
void ReplaceSecret(std::string& Secret, const std::string& Value);

// Makes the process non-dumpable (no core file, no ptrace by the same user) and sets its core size
// limit to zero. Raises std::system_error when the system refuses either.
void ProtectProcessMemory();

}  // namespace platform
