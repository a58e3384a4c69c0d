#pragma once

#include <string>

// Where the program keeps the certificate authorities the user imported, which are trusted besides the
// system's store unless a bundle file of the user's replaces both.
namespace platform {

// $XDG_DATA_HOME/tarvix/icp-brasil.pem, with ~/.local/share when XDG_DATA_HOME is unset or empty.
std::string UserTrustBundle();

// The command that fills it, for messages that tell the user how to trust an authority.
inline constexpr const char* kTrustImportCommand = "tarvix-cli trust import";

}  // namespace platform
