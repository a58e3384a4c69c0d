#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/Text.h"

// The console edge: component text (Windows-1252, lines joined by carriage returns) becomes UTF-8
// lines here, and nowhere else.
namespace cli {

std::string ForConsole(std::string_view Ansi);
// Writes the text and a line end.
void PrintLine(std::ostream& Out, std::string_view Ansi);

}  // namespace cli
