#pragma once

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace testsupport {

// The bytes as one gzip member, compressed as the authority does.
std::string GZip(std::string_view dados);
// Base64 of the gzip of the bytes: a compressed item of a download answer.
AnsiString Compactado(std::string_view dados);

}  // namespace testsupport
