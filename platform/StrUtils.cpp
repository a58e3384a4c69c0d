/*
 * Locale-free text helpers that work byte by byte. Case changes touch nothing but the 26 ASCII
 * letters, so accented Windows-1252 bytes pass unchanged. Trimming narrows a view and copies just
 * in the owning form, while the prefix test cuts the text and hands it to the whole-text
 * comparison.
 */
#include "platform/StrUtils.h"

#include <algorithm>

#include "platform/TextSearch.h"

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool IsBlankOrControl(char c) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and would count
    // as blank.
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

AnsiString Trim(std::string_view text) {
    return AnsiString(TrimView(text));
}

AnsiString UpperCase(std::string_view text) {
    AnsiString out(text);
    std::transform(out.begin(), out.end(), out.begin(), Upper);
    return out;
}

AnsiString LowerCase(std::string_view text) {
    AnsiString out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

bool StartsText(std::string_view prefix, std::string_view text) {
    // An empty prefix matches any text, the empty one included.
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

AnsiString StringReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would be found at the same position again and again, and the loop below
    // would not end.
    if (from.empty())
        return AnsiString(text);
    AnsiString result;
    // Sized once: a text of megabytes would otherwise be copied again at every doubling.
    result.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t found; (found = platform::FindText(text, from, pos)) != std::string_view::npos;
         pos = found + from.size()) {
        result.append(text, pos, found - pos);
        result.append(to);
    }
    result.append(text, pos);
    return result;
}
