#include "platform/FileNames.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path ToSystemPath(const AnsiString& name) {
    return std::filesystem::path(Cp1252ToUtf8(name));
}

AnsiString FromSystemPath(const std::filesystem::path& path) {
    AnsiString name;
    if (!Utf8ToCp1252(path.native(), name))
        throw FileNameError(A("Nome de arquivo ou pasta com caracteres não suportados: \"") +
                            FromSystemPathLossy(path) + "\"");
    return name;
}

AnsiString FromSystemPathLossy(const std::filesystem::path& path) {
    const std::string& utf8 = path.native();
    AnsiString name;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // One sequence at a time, so that each character the code page lacks becomes one "?"; a byte
        // that starts no sequence is one character of its own.
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        for (std::size_t i = 1; i < length; ++i)
            if (pos + i >= utf8.size() || (static_cast<unsigned char>(utf8[pos + i]) & 0xC0) != 0x80)
                length = 1;
        AnsiString character;
        name += Utf8ToCp1252(std::string_view(utf8).substr(pos, length), character) ? character : "?";
        pos += length;
    }
    return name;
}

}  // namespace platform
