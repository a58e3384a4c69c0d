/*
 * Converts between Windows-1252 and UTF-8 one code point at a time. On the way out each byte
 * becomes a code point through a table and is then encoded; on the way in each sequence is
 * decoded, checked and looked up in the same table backwards, so a text converted out and back is
 * unchanged. The inward conversion stops at the first sequence it cannot take, and the literal
 * helper turns that into an exception.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

// Code points of Windows-1252 bytes 0x80-0x9F; the undefined ones keep their C1 value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
    // Byte 0x80 gives entry 0, the euro sign U+20AC; bytes outside 0x80-0x9F equal their code
    // points.
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

bool ByteOf(char32_t cp, unsigned char& byte) {
    // U+0080 to U+009F are left to the table: U+0081 is found at index 1, while U+0080 is not
    // there and is refused.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough, as the table's largest code point is U+2122. U+20AC comes out as
        // E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`, rejecting overlong forms, surrogates and truncation.
bool NextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    int extra;
    // The smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The last byte needed stands at pos + extra, so that index itself must lie inside the text.
    if (pos + extra >= s.size())
        return false;
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += extra + 1;
    return true;
}

}  // namespace

namespace platform {

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    // Spares a reallocation while accented letters are few; a text with more of them simply grows
    // the buffer.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text)
        AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Runs of ASCII, most of any answer, go across whole.
        const std::size_t ascii = std::find_if(utf8.begin() + pos, utf8.end(),
                                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                  utf8.begin();
        out.append(utf8, pos, ascii - pos);
        pos = ascii;
        if (pos == utf8.size())
            break;
        char32_t cp;
        unsigned char byte;
        if (!NextCodePoint(utf8, pos, cp) || !ByteOf(cp, byte))
            return false;
        out += static_cast<char>(byte);
    }
    return true;
}

}  // namespace platform

AnsiString A(std::string_view utf8) {
    AnsiString out;
    if (!platform::Utf8ToCp1252(utf8, out))
        throw std::invalid_argument("literal is not representable in Windows-1252");
    return out;
}

std::string U(std::string_view ansi) {
    return platform::Cp1252ToUtf8(ansi);
}
