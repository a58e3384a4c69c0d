#pragma once

#include <string_view>

#include "platform/Text.h"

// Text basics of the runtime library: trimming drops codes 0 to 32; case changes are ASCII-only.
bool IsBlankOrControl(char c);
std::string_view TrimView(std::string_view text);
AnsiString Trim(std::string_view text);
AnsiString UpperCase(std::string_view text);
AnsiString LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
// Every occurrence of `from`, left to right in one pass; the inserted text is not searched again.
AnsiString StringReplaceAll(std::string_view text, std::string_view from, std::string_view to);
