#include "cli/Console.h"

#include <ostream>

namespace cli {

std::string ForConsole(std::string_view Ansi) {
    const std::string Utf8 = U(Ansi);
    std::string Lines;
    Lines.reserve(Utf8.size());
    for (std::size_t I = 0; I < Utf8.size(); ++I) {
        const unsigned char C = static_cast<unsigned char>(Utf8[I]);
        if (C == '\r') {
            if (I + 1 == Utf8.size() || Utf8[I + 1] != '\n')
                Lines += '\n';
        } else if ((C < 0x20 && C != '\n' && C != '\t') || C == 0x7f) {
            // Text from an answer never drives the terminal (escape sequences, bells, backspaces).
            Lines += '?';
        } else if (C == 0xc2 && I + 1 < Utf8.size() && static_cast<unsigned char>(Utf8[I + 1]) >= 0x80 &&
                   static_cast<unsigned char>(Utf8[I + 1]) < 0xa0) {
            Lines += '?';  // a C1 control character (U+0080 to U+009F)
            ++I;
        } else {
            Lines += Utf8[I];
        }
    }
    return Lines;
}

void PrintLine(std::ostream& Out, std::string_view Ansi) {
    Out << ForConsole(Ansi) << '\n';
}

}  // namespace cli
