#pragma once

#include <string>

// Where the program keeps the certificate authorities the user imported, which are trusted besides the
// system's store unless a bundle file of the user's replaces both.
namespace platform {

// icp-brasil.pem in the program's folder of the user's data (UserDataFolder).
std::string UserTrustBundle();

// The command that fills it, for messages that tell the user how to trust an authority.
inline constexpr const char* kTrustImportCommand = "tarvix-cli trust import";

}  // namespace platform
