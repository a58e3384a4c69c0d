#pragma once

#include <string>
#include <string_view>

// Text inside the component is 8-bit Windows-1252; UTF-8 exists only at the edges.
using AnsiString = std::string;

namespace platform {

// Windows-1252 bytes to UTF-8. Never fails: the five bytes that code page leaves undefined are kept
// as the C1 control characters of the same value.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. Returns false, leaving `out` unspecified, when the text is not valid UTF-8
// or holds a character that Windows-1252 cannot represent.
bool Utf8ToCp1252(std::string_view utf8, std::string& out);

}  // namespace platform

// A message or caption written in UTF-8 source, as the component's Windows-1252 text. Every literal
// with non-ASCII letters goes through this one helper, in code and tests alike.
AnsiString A(std::string_view utf8);

// Component text (Windows-1252) as UTF-8, for output at the program's edges.
std::string U(std::string_view ansi);
