#pragma once

#include <filesystem>
#include <stdexcept>

#include "platform/Text.h"

// The component names files in Windows-1252; the system names them in UTF-8. Every path goes through
// this pair on its way to the system and back.
namespace platform {

// A name read from the system that Windows-1252 cannot hold; the message (Windows-1252) names it.
class FileNameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::filesystem::path ToSystemPath(const AnsiString& name);
// Raises FileNameError when the name is no valid UTF-8 or holds a character outside Windows-1252.
AnsiString FromSystemPath(const std::filesystem::path& path);
// As FromSystemPath, with "?" for each character it cannot hold; for matching and messages only.
AnsiString FromSystemPathLossy(const std::filesystem::path& path);

}  // namespace platform
