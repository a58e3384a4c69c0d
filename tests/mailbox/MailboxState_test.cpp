// The mailbox's kept state: NSUs of the layout only, and a state file that is either whole or known
// to be damaged.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mailbox/MailboxState.h"
#include "support/PastaDeTeste.h"

namespace {

namespace fs = std::filesystem;

TEST(MailboxStateTest, OnlyNsusOfOneToFifteenDigitsAreNumbers) {
    const struct {
        const char* Text;
        std::optional<std::uint64_t> NSU;
    } Cases[] = {
        {"000000000000005", 5},
        {"999999999999999", 999999999999999ULL},
        {" 7 ", 7},
        {"0", 0},
        {"", std::nullopt},
        {"1000000000000000", std::nullopt},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"+5", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ParseNSU(Case.Text), Case.NSU) << Case.Text;
    EXPECT_EQ(NSUText(999999999999999ULL), "999999999999999");
}

TEST(MailboxStateTest, AStateIsReadBackOnlyWhenWhole) {
    TMailboxState State;
    State.ultNSU = 123;
    State.NextQuery = 1800000000;
    State.LastAnswer = 1799996400;
    const std::string Text = FormatMailboxState(State);
    const auto Back = ParseMailboxState(Text);
    ASSERT_TRUE(Back.has_value());
    EXPECT_EQ(Back->ultNSU, 123u);
    EXPECT_EQ(Back->NextQuery, State.NextQuery);
    EXPECT_EQ(Back->LastAnswer, State.LastAnswer);

    // Every cut of a whole state is known to be damaged, but for the one cut that is exactly a state of
    // the form before the checksum: that one holds the true values. A changed digit is damage too.
    for (std::size_t Size = 0; Size < Text.size(); ++Size) {
        const auto Cut = ParseMailboxState(Text.substr(0, Size));
        const bool OldForm = Text.substr(0, Size).ends_with("nextQuery=1800000000\n");
        EXPECT_EQ(Cut.has_value(), OldForm) << Size;
        if (Cut) {
            EXPECT_TRUE(Cut->ultNSU == 123 && Cut->NextQuery == State.NextQuery) << Size;
        }
    }
    std::string Changed = Text;
    Changed[Changed.find("ultNSU=") + 21] = '4';
    EXPECT_FALSE(ParseMailboxState(Changed).has_value());

    // A state written before the checksum existed is still read: its rest began an hour before.
    const auto Old = ParseMailboxState("[distNSU]\nultNSU=000000000000009\nnextQuery=1800000000\n");
    ASSERT_TRUE(Old.has_value());
    EXPECT_EQ(Old->ultNSU, 9u);
    EXPECT_EQ(Old->LastAnswer, 1800000000 - kMailboxRestSeconds);
    EXPECT_FALSE(ParseMailboxState("[distNSU]\nultNSU=-00000000000009\nnextQuery=1800000000\n"));
}

TEST(MailboxStateTest, ADamagedFileFallsBackToThePreviousGoodState) {
    testsupport::PastaDeTeste Pasta("mailbox-state");
    const MailboxStateFile File(Pasta.Caminho() / "nsu.ini");
    EXPECT_EQ(File.Load().Source, MailboxStateSource::Fresh);

    TMailboxState First;
    First.ultNSU = 3;
    File.Save(First);
    TMailboxState Second = First;
    Second.ultNSU = 5;
    File.Save(Second);
    EXPECT_EQ(File.Load().Source, MailboxStateSource::Current);
    EXPECT_EQ(File.Load().State.ultNSU, 5u);

    std::ofstream(File.File(), std::ios::trunc) << "[distNSU]\nultNSU=0000";
    const TLoadedMailboxState Fallback = File.Load();
    EXPECT_EQ(Fallback.Source, MailboxStateSource::Previous);
    EXPECT_EQ(Fallback.State.ultNSU, 3u);
    EXPECT_GE(Fallback.DamagedAt, std::time(nullptr) - 60);
    // Saving over a damaged file keeps the good previous one.
    File.Save(Second);
    EXPECT_EQ(ParseMailboxState(testsupport::LerArquivo(File.Previous()))->ultNSU, 3u);

    std::ofstream(File.File(), std::ios::trunc) << "";
    std::ofstream(File.Previous(), std::ios::trunc) << "garbage";
    EXPECT_EQ(File.Load().Source, MailboxStateSource::Damaged);
}

}  // namespace
