/*
 * Pins down how INI text becomes sections, keys and values. Text given whole or as a list of lines
 * goes through the same rules: lines are split and trimmed, comments are dropped, and each
 * remaining line joins the section above it. The tests then read the result back by name, without
 * regard to case, and in document order.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::TIniFile;
using Names = std::vector<AnsiString>;

// One text that exercises every line rule; each case below reads one key of it.
const char* const kText =
    "  ; a comment before any section\n"
    "orphan=before the first section\n"
    "bare line before the first section\n"
    "   [  Alpha  ]   \n"
    "  key1 =  value one  \n"
    "key2=a=b\n"
    ";commented=no\n"
    "   ;indented=no\n"
    "\n"
    "   \t  \n"
    "name only\n"
    "\tTabbed\x01=\x1f x \x7f\n"
    "empty=\n"
    "[Beta]\n"
    "[Gamma]\n"
    "Url=https://host/path?a=1\n";

// Value counts only when Exists is true; for a missing key the test expects the caller's default
// instead.
struct ReadCase {
    const char* Section;
    const char* Key;
    bool Exists;
    const char* Value;
};

TEST(IniFile, LineRules) {
    const ReadCase cases[] = {
        {"Alpha", "key1", true, "value one"},
        {"aLPHA", "KEY1", true, "value one"},  // names match without regard to case
        {"Alpha", "key2", true, "a=b"},        // split at the first "="
        {"Alpha", "commented", false, ""},
        {"Alpha", ";commented", false, ""},
        {"Alpha", "indented", false, ""},
        {"Alpha", "name only", true, ""},     // no "=": a name without value
        {"Alpha", "Tabbed", true, "x \x7f"},  // trim removes codes 0..32 only
        {"Alpha", "empty", true, ""},
        {"Alpha", "orphan", false, ""},  // lines before the first section are dropped
        {"Alpha", "Url", false, ""},
        {"Gamma", "url", true, "https://host/path?a=1"},
        {"Beta", "key1", false, ""},
        {"Missing", "key1", false, ""},
    };
    const TIniFile ini(kText);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "/" + c.Key);
        EXPECT_EQ(ini.ValueExists(c.Section, c.Key), c.Exists);
        // The odd default tells a missing key from an empty one: "empty" must give "", while
        // "orphan" must give "<def>".
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<def>"), c.Exists ? c.Value : "<def>");
    }
}

TEST(IniFile, SectionsKeepTheirOrderAndCountOnlyWithKeys) {
    const TIniFile ini(kText);
    EXPECT_EQ(ini.ReadSections(), (Names{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(ini.ReadSection("ALPHA"), (Names{"key1", "key2", "name only", "Tabbed", "empty"}));
    // Beta is listed among the sections although it has no keys, so an empty key list alone does
    // not tell it from a missing section.
    EXPECT_EQ(ini.ReadSection("Beta"), Names{});
    EXPECT_EQ(ini.ReadSection("Missing"), Names{});

    EXPECT_TRUE(ini.SectionExists("alpha"));
    EXPECT_TRUE(ini.SectionExists("GAMMA"));
    EXPECT_FALSE(ini.SectionExists("Beta"));  // a header without keys is as good as missing
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_FALSE(ini.SectionExists(""));
}

TEST(IniFile, EveryLineEndSplitsLines) {
    // The same two keys with CR LF, LF and CR alone, then with all three mixed; the second text
    // also has no break after its last line.
    for (const char* text :
         {"[S]\r\na=1\r\nb=2\r\n", "[S]\na=1\nb=2", "[S]\ra=1\rb=2\r", "[S]\r\na=1\nb=2\r"}) {
        const TIniFile ini(text);
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_EQ(ini.ReadSection("S"), (Names{"a", "b"}));
        EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
        EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
    }
}

// CR LF is one break, while two CRs are two. So "a\r\rb\n\r\nc" has an empty line between a and b
// and another between b and c, five lines in all. Blanks stay, since trimming belongs to the INI
// parsing and not to the split.
TEST(IniFile, SplitLinesKeepsInnerEmptyLinesButNoneAfterTheLastBreak) {
    const std::pair<const char*, Names> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"\n", {""}},
        {"a\r\rb\n\r\nc", {"a", "", "b", "", "c"}},
        {" x \n\n", {" x ", ""}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(platform::SplitLines(text), lines) << ::testing::PrintToString(std::string(text));
}

TEST(IniFile, LinesAndTextParseAlike) {
    TIniFile fromLines;
    fromLines.SetStrings({"[S]", " a = 1 ", "; c=3", "b"});
    EXPECT_EQ(fromLines.ReadSection("S"), (Names{"a", "b"}));
    EXPECT_EQ(fromLines.ReadString("S", "a", ""), "1");
    EXPECT_TRUE(fromLines.ValueExists("S", "b"));
}

TEST(IniFile, ParsingReplacesTheWholeDocument) {
    TIniFile ini("[Old]\nk=v\n");
    ini.SetText("[New]\nk=w\n");
    EXPECT_FALSE(ini.SectionExists("Old"));
    EXPECT_EQ(ini.ReadString("New", "k", ""), "w");

    ini.SetStrings({"[Other]", "x=1"});
    EXPECT_EQ(ini.ReadSections(), Names{"Other"});

    ini.Clear();
    EXPECT_EQ(ini.ReadSections(), Names{});
    EXPECT_EQ(ini.ReadString("Other", "x", "def"), "def");
}

// The later [s] continues S instead of opening a third section. Its k is kept in the key list,
// hence k twice, but a read stops at the first match and gives "first"; m, new there, is found as
// usual.
TEST(IniFile, RepeatedNamesKeepTheFirstValueAndOneSection) {
    const TIniFile ini("[S]\nk=first\n[T]\nt=1\n[s]\nk=second\nm=2\n");
    EXPECT_EQ(ini.ReadSections(), (Names{"S", "T"}));
    EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
    EXPECT_EQ(ini.ReadString("S", "m", ""), "2");
    EXPECT_EQ(ini.ReadSection("S"), (Names{"k", "k", "m"}));
}

// Without the closing bracket "[Half=1" is an ordinary line, split at "=" into the key "[Half" and
// the value 1. "[]" is closed, so it opens a section whose name is empty.
TEST(IniFile, BracketsOnlyCountAsAHeaderWhenClosed) {
    const TIniFile ini("[S]\n[Half=1\nHalf]=2\n[]\n");
    EXPECT_EQ(ini.ReadString("S", "[Half", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "Half]", ""), "2");
    EXPECT_EQ(ini.ReadSections(), (Names{"S", ""}));
}

}  // namespace
