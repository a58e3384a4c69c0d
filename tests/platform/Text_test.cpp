/*
 * Checks the conversions between Windows-1252 and UTF-8, and the helpers that turn literals from
 * one to the other.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

TEST(Text, EveryCp1252ByteRoundTripsThroughUtf8) {
    for (int b = 1; b < 256; ++b) {
        const std::string ansi(1, static_cast<char>(b));
        std::string back;
        ASSERT_TRUE(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(ansi), back)) << b;
        EXPECT_EQ(back, ansi) << b;
    }
}

TEST(Text, LiteralHelperGivesWindows1252) {
    EXPECT_EQ(A("não"), "n\xE3o");
    EXPECT_EQ(A("€"), "\x80");
    EXPECT_EQ(U("n\xE3o"), "não");
}

TEST(Text, InvalidOrUnmappableUtf8IsRefused) {
    std::string out;
    // In order: a cut sequence, an overlong form, a surrogate, another cut sequence, a valid
    // character outside the code page, and an impossible byte.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF0\x9F\x98\x80", "\xFF"})
        EXPECT_FALSE(platform::Utf8ToCp1252(bad, out)) << bad;
}
