#include "cli/Console.h"

#include <ostream>

namespace cli {

std::string ForConsole(std::string_view Ansi) {
    const std::string Utf8 = U(Ansi);
    std::string Lines;
    Lines.reserve(Utf8.size());
    for (std::size_t I = 0; I < Utf8.size(); ++I) {
        if (Utf8[I] != '\r')
            Lines += Utf8[I];
        else if (I + 1 == Utf8.size() || Utf8[I + 1] != '\n')
            Lines += '\n';
    }
    return Lines;
}

void PrintLine(std::ostream& Out, std::string_view Ansi) {
    Out << ForConsole(Ansi) << '\n';
}

}  // namespace cli
