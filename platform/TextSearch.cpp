#include "platform/TextSearch.h"

#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr auto npos = std::string_view::npos;

unsigned char Folded(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size())
        return npos;
    if (needle.empty())
        return from;
    if (text.size() - from < needle.size())
        return npos;
    // glibc's memmem skips by pairs of bytes, where find stops at every occurrence of the first byte
    // (every "<" of an XML text).
    const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : npos;
}

std::size_t FindTextIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size())
        return npos;
    if (needle.empty())
        return from;
    if (text.size() - from < needle.size())
        return npos;
    // Horspool on case-folded bytes: the shift table is built on the stack, no copy of the text.
    const std::size_t last = needle.size() - 1;
    std::array<std::size_t, 256> shift;
    shift.fill(needle.size());
    for (std::size_t i = 0; i < last; ++i)
        shift[Folded(needle[i])] = last - i;
    const unsigned char lastFolded = Folded(needle[last]);
    for (std::size_t pos = from; pos + last < text.size();) {
        const unsigned char end = Folded(text[pos + last]);
        if (end == lastFolded) {
            std::size_t i = 0;
            while (i < last && Folded(text[pos + i]) == Folded(needle[i]))
                ++i;
            if (i == last)
                return pos;
        }
        pos += shift[end];
    }
    return npos;
}

}  // namespace platform
