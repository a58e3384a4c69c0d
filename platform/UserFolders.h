#pragma once

#include <filesystem>

namespace platform {

// The program's folder in the user's data: $XDG_DATA_HOME/tarvix when that is absolute (a relative one
// is invalid and ignored, as the XDG base directory rules say), else <Home>/.local/share/tarvix.
std::filesystem::path UserDataFolder(const std::filesystem::path& XdgDataHome,
                                     const std::filesystem::path& Home);

// $HOME, or the password database's home when it is unset; empty when neither is known.
std::filesystem::path CurrentHomeFolder();

// UserDataFolder for the running process.
std::filesystem::path CurrentUserDataFolder();

}  // namespace platform
