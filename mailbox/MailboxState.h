#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"

// The authority's rest after "nothing more" or a 656, and so the longest wait it can impose.
inline constexpr std::time_t kMailboxRestSeconds = 60 * 60;

// An NSU of 1 to 15 digits as a number; nothing for any other text.
std::optional<std::uint64_t> ParseNSU(const AnsiString& Text);
// The NSU with its fifteen digits.
AnsiString NSUText(std::uint64_t NSU);

// Where a mailbox sync stands between runs.
struct TMailboxState {
    std::uint64_t ultNSU = 0;
    std::time_t NextQuery = 0;   // no query before this moment
    std::time_t LastAnswer = 0;  // when the last answer came; 0 unknown
};

// The state as text, with a checksum of everything before it.
std::string FormatMailboxState(const TMailboxState& State);
// The state, when the text is a whole one: its checksum matches, or (written before there was one) both
// fields are there and complete.
std::optional<TMailboxState> ParseMailboxState(const std::string& Text);

enum class MailboxStateSource {
    Fresh,     // no state yet: the first run
    Current,   // the state file
    Previous,  // the state file could not be read; the good one before it is used
    Damaged,   // neither could be read
};

struct TLoadedMailboxState {
    TMailboxState State;
    MailboxStateSource Source = MailboxStateSource::Fresh;
    // When the unreadable state file was last written: the authority may count its hour from there.
    std::time_t DamagedAt = 0;
};

// The state file of one CNPJ and environment, and beside it the last good state it replaced, so that a
// damaged file falls back to that one instead of to the beginning.
class MailboxStateFile {
public:
    explicit MailboxStateFile(std::filesystem::path File);

    TLoadedMailboxState Load() const;
    // Durably replaces the state; a readable state it replaces becomes the previous one first.
    void Save(const TMailboxState& State) const;

    const std::filesystem::path& File() const { return FFile; }
    std::filesystem::path Previous() const;

private:
    std::filesystem::path FFile;
};

// One sync per CNPJ and environment at a time: an advisory lock on a file beside the state, released
// when the object goes or the process ends (also by kill -9).
class MailboxLock {
public:
    // Nothing when another process holds the lock and Wait is false; raises when the file cannot be opened.
    static std::optional<MailboxLock> Acquire(const std::filesystem::path& File, bool Wait);
    MailboxLock(MailboxLock&& Other) noexcept;
    MailboxLock& operator=(MailboxLock&&) = delete;
    ~MailboxLock();

private:
    explicit MailboxLock(int Fd) : FFd(Fd) {}
    int FFd = -1;
};
