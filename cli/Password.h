#pragma once

#include <string>

// The PKCS#12 file's password or a token's PIN. Never an argument, so it shows in no process list or shell
// history.
namespace cli {

inline constexpr char kPasswordVariable[] = "TARVIX_PFX_PASSWORD";
inline constexpr char kPinVariable[] = "TARVIX_PIN";

// The variable's value (removed from the environment, so that no child inherits it), or else the
// answer to a prompt on the terminal with echo switched off. Raises std::runtime_error (component
// text) when there is neither.
std::string ReadPassword(const char* Variable, const std::string& Prompt);

// Overwrites the text before it is dropped.
void Forget(std::string& Secret);

}  // namespace cli
