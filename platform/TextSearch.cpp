#include "platform/TextSearch.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr auto npos = std::string_view::npos;

// Sixteen bytes compared at once; GCC's vector types become SSE2 on x86-64 and plain code elsewhere.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

Block LoadBlock(const char* p) {
    Block block;
    std::memcpy(&block, p, kBlock);
    return block;
}

Block Repeated(unsigned char c) {
    Block block;
    for (std::size_t i = 0; i < kBlock; ++i)
        block[i] = c;
    return block;
}

bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char Folded(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// How seldom a byte stands in an XML answer: markup, blanks and digits are everywhere, lower-case
// letters often, the rest seldom. A letter searched in either case counts as a lower-case one.
int Rarity(unsigned char c, bool ignoringCase) {
    if (std::strchr("<>/=\" \t\r\n", c) != nullptr || (c >= '0' && c <= '9'))
        return 0;
    if ((c >= 'a' && c <= 'z') || (ignoringCase && IsLetter(c)))
        return 1;
    return 2;
}

// One byte of the needle looked for at sixteen positions at a time. A letter searched in either case is
// compared with the text's byte with bit 0x20 set, which also lets through a few non-letters; every
// candidate is checked against the whole needle.
struct Anchor {
    std::size_t offset;
    Block value;
    Block caseBit;

    Anchor(std::string_view needle, std::size_t at, bool ignoringCase) : offset(at) {
        const auto c = static_cast<unsigned char>(needle[at]);
        const bool folded = ignoringCase && IsLetter(c);
        caseBit = Repeated(folded ? 0x20 : 0);
        value = Repeated(folded ? (c | 0x20) : c);
    }
    Block Matches(const char* start) const { return (LoadBlock(start + offset) | caseBit) == value; }
};

// The two rarest bytes of the needle (different bytes where it has them): where both stand in their
// places a match is likely, so few candidates need the whole comparison.
std::size_t RarestPosition(std::string_view needle, bool ignoringCase, int skipByte) {
    std::size_t best = npos;
    int bestRarity = -1;
    for (std::size_t i = needle.size(); i-- > 0;) {
        const auto c = static_cast<unsigned char>(needle[i]);
        const int key = ignoringCase ? Folded(needle[i]) : c;
        const int rarity = Rarity(c, ignoringCase);
        if (key != skipByte && rarity > bestRarity) {
            best = i;
            bestRarity = rarity;
        }
    }
    return best;
}

bool EqualAt(const char* start, std::string_view needle, bool ignoringCase) {
    if (!ignoringCase)
        return std::memcmp(start, needle.data(), needle.size()) == 0;
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (Folded(start[i]) != Folded(needle[i]))
            return false;
    return true;
}

std::size_t Search(std::string_view text, std::string_view needle, std::size_t from, bool ignoringCase) {
    if (from > text.size())
        return npos;
    if (needle.empty())
        return from;
    if (text.size() - from < needle.size())
        return npos;
    const std::size_t first = RarestPosition(needle, ignoringCase, -1);
    const int firstKey = ignoringCase ? Folded(needle[first]) : static_cast<unsigned char>(needle[first]);
    const std::size_t second = RarestPosition(needle, ignoringCase, firstKey);
    const Anchor a(needle, first, ignoringCase);
    const Anchor b(needle, second == npos ? first : second, ignoringCase);

    const char* const data = text.data();
    const std::size_t lastStart = text.size() - needle.size();
    std::size_t pos = from;
    // Whole blocks of sixteen starting positions while every byte they read lies inside the text.
    for (; pos + kBlock - 1 <= lastStart; pos += kBlock) {
        const Block both = a.Matches(data + pos) & b.Matches(data + pos);
        std::uint64_t halves[2];
        std::memcpy(halves, &both, sizeof halves);
        if ((halves[0] | halves[1]) == 0)
            continue;
        for (std::size_t lane = 0; lane < kBlock; ++lane)
            if (both[lane] != 0 && EqualAt(data + pos + lane, needle, ignoringCase))
                return pos + lane;
    }
    for (; pos <= lastStart; ++pos)
        if (EqualAt(data + pos, needle, ignoringCase))
            return pos;
    return npos;
}

}  // namespace

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    return Search(text, needle, from, false);
}

std::size_t FindTextIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
    return Search(text, needle, from, true);
}

}  // namespace platform
