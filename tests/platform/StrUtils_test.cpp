#include "platform/StrUtils.h"

#include <gtest/gtest.h>

TEST(StrUtils, TrimDropsEveryControlCharacterAndBlank) {
    EXPECT_EQ(Trim(std::string("\x01\t \r\n a b \x1f\x20", 12)), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // a no-break space is text, not a blank
}

TEST(StrUtils, CaseChangesAreAsciiOnly) {
    EXPECT_EQ(UpperCase("a\xE7z"), "A\xE7Z");
    EXPECT_EQ(LowerCase("A\xC7Z"), "a\xC7z");
    EXPECT_TRUE(SameText("NfeDownloadNF_1.00", "NFEDOWNLOADNF_1.00"));
    EXPECT_FALSE(SameText("\xE7", "\xC7"));
    EXPECT_TRUE(StartsText("nfe", "NFe_AN_P"));
    EXPECT_FALSE(StartsText("NFe_AN_P_", "NFe_AN_P"));
}

TEST(StrUtils, ReplaceAllIsOnePassOverTheOriginalText) {
    struct Caso {
        const char *texto, *de, *para, *esperado;
    } casos[] = {
        {"a&b&c", "&", "&amp;", "a&amp;b&amp;c"},  // the inserted text is not searched again
        {"<-<-><->>", "<-><->", "", "<->"},        // a match formed by the removal stays
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(StringReplaceAll(c.texto, c.de, c.para), c.esperado) << c.texto;
}
