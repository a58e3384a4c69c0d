/*
 * Keeps the position of a mailbox sync on disk so that a cut or altered file is noticed rather
 * than believed. FormatMailboxState writes a header, three fields and a SHA-256 line over them,
 * and ParseMailboxState accepts text only when all of it agrees. MailboxStateFile builds on the
 * two: Save copies a readable state to the ".prev" file before replacing it, and Load falls back
 * to that copy. Neither of them takes the lock, so a process must hold a MailboxLock across its
 * load and save to keep others out.
 */
#include "mailbox/MailboxState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <openssl/evp.h>

#include "documents/VornUtil.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"

namespace {

constexpr char kHeader[] = "[distNSU]\n";
constexpr char kChecksum[] = "checksum=";

// Lower-case hex, two characters a byte, 64 in all. The check compares this text exactly, so its
// form is part of the file format.
std::string Sha256Hex(const std::string& Text) {
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Size = 0;
    if (EVP_Digest(Text.data(), Text.size(), Digest, &Size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string Hex;
    for (unsigned int i = 0; i < Size; ++i) {
        Hex += kHex[Digest[i] >> 4];
        Hex += kHex[Digest[i] & 0x0f];
    }
    return Hex;
}

// Nineteen digits fit in 64 bits unsigned, so the length test rules out overflow. A sign, a blank
// or trailing text such as "12a" gives nothing.
std::optional<std::uint64_t> Number(const std::string& Text) {
    std::uint64_t Value = 0;
    if (Text.empty() || Text.size() > 19)
        return std::nullopt;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

// "name=value" lines after the header; nothing when a line is not one.
std::optional<std::vector<std::pair<std::string, std::string>>> Fields(const std::string& Body) {
    if (!Body.starts_with(kHeader))
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> Result;
    // sizeof counts the closing zero of the literal, hence the - 1.
    std::size_t Start = sizeof kHeader - 1;
    while (Start < Body.size()) {
        const std::size_t End = Body.find('\n', Start);
        if (End == std::string::npos)
            return std::nullopt;  // cut: every line of a whole state ends
        const std::string Line = Body.substr(Start, End - Start);
        const std::size_t Equals = Line.find('=');
        if (Equals == std::string::npos)
            return std::nullopt;
        Result.emplace_back(Line.substr(0, Equals), Line.substr(Equals + 1));
        Start = End + 1;
    }
    return Result;
}

// A file that cannot be opened gives nothing, while an empty one gives an empty string. Load needs
// the difference: the first may be a first run, the second is damage.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In)
        return std::nullopt;
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// When the file cannot be examined the present moment stands in, the latest time it could have
// been written.
std::time_t ModifiedAt(const std::filesystem::path& File) {
    struct stat Info {};
    return ::stat(File.c_str(), &Info) == 0 ? Info.st_mtime : std::time(nullptr);
}

}  // namespace

std::optional<std::uint64_t> ParseNSU(const AnsiString& Text) {
    const AnsiString Digits = Trim(Text);
    if (Digits.empty() || Digits.size() > 15 || !TextoNumerico(Digits))
        return std::nullopt;
    return Number(Digits);
}

AnsiString NSUText(std::uint64_t NSU) {
    return ZerosEsquerda(static_cast<std::int64_t>(NSU), 15);
}

// The hash covers the body with its last newline, and ParseMailboxState must cut at the same
// place. Times must not be negative, since Number refuses a sign on reading back.
std::string FormatMailboxState(const TMailboxState& State) {
    const std::string Body = kHeader + std::string("ultNSU=") + NSUText(State.ultNSU) +
                             "\nnextQuery=" + std::to_string(State.NextQuery) +
                             "\nlastAnswer=" + std::to_string(State.LastAnswer) + "\n";
    return Body + kChecksum + Sha256Hex(Body) + "\n";
}

std::optional<TMailboxState> ParseMailboxState(const std::string& Text) {
    const std::size_t Mark = Text.rfind(std::string("\n") + kChecksum);
    const bool Checked = Mark != std::string::npos;
    // Mark is the newline before "checksum=", so Mark + 1 keeps it in the hashed part. The
    // comparison runs to the end of the text, so a missing last newline or anything added after it
    // is refused too.
    if (Checked && Text.substr(Mark + 1) != kChecksum + Sha256Hex(Text.substr(0, Mark + 1)) + "\n")
        return std::nullopt;
    const auto Lines = Fields(Checked ? Text.substr(0, Mark + 1) : Text);
    if (!Lines)
        return std::nullopt;
    std::optional<std::uint64_t> ultNSU, NextQuery, LastAnswer;
    // Unknown names are passed over. The length test on ultNSU matters for text without a
    // checksum, where a number that lost digits would otherwise read as an earlier position.
    for (const auto& [Name, Value] : *Lines) {
        if (Name == "ultNSU" && Value.size() == 15)
            ultNSU = ParseNSU(Value);
        else if (Name == "nextQuery")
            NextQuery = Number(Value);
        else if (Name == "lastAnswer")
            LastAnswer = Number(Value);
    }
    // Only a state older than the checksum lacks it, and such a state has no lastAnswer either.
    if (!ultNSU || !NextQuery || Checked != LastAnswer.has_value())
        return std::nullopt;
    // For an old state with nextQuery=1700003600 the answer's time becomes 1700000000; a next
    // query of 3600 or less gives 0, which means unknown.
    TMailboxState State;
    State.ultNSU = *ultNSU;
    State.NextQuery = static_cast<std::time_t>(*NextQuery);
    // A state written before the answer's time was kept: its rest began an hour before the next query.
    State.LastAnswer =
        LastAnswer ? static_cast<std::time_t>(*LastAnswer)
                   : (State.NextQuery > kMailboxRestSeconds ? State.NextQuery - kMailboxRestSeconds : 0);
    return State;
}

MailboxStateFile::MailboxStateFile(std::filesystem::path File) : FFile(std::move(File)) {}

std::filesystem::path MailboxStateFile::Previous() const {
    return FFile.string() + ".prev";
}

// Tries the state file, then the previous one. Fresh is left only when neither can be opened; with
// Damaged the state stays all zeros, so the caller must look at Source before using it.
TLoadedMailboxState MailboxStateFile::Load() const {
    TLoadedMailboxState Loaded;
    const std::optional<std::string> Text = ReadSmallFile(FFile);
    if (Text) {
        if (const auto State = ParseMailboxState(*Text)) {
            Loaded.State = *State;
            Loaded.Source = MailboxStateSource::Current;
            return Loaded;
        }
        Loaded.DamagedAt = ModifiedAt(FFile);
    }
    const std::optional<std::string> Before = ReadSmallFile(Previous());
    const auto State = Before ? ParseMailboxState(*Before) : std::nullopt;
    if (State) {
        Loaded.State = *State;
        Loaded.Source = MailboxStateSource::Previous;
        // With no state file at all, the previous one's time is the only trace of the last run.
        if (!Text)
            Loaded.DamagedAt = ModifiedAt(Previous());
    } else if (Text || Before) {
        Loaded.Source = MailboxStateSource::Damaged;
        if (!Text)
            Loaded.DamagedAt = ModifiedAt(Previous());
    }
    return Loaded;
}

void MailboxStateFile::Save(const TMailboxState& State) const {
    std::filesystem::create_directories(FFile.parent_path());
    // A damaged file is not copied, or it would overwrite the last good state. The copy comes
    // first, so a stop between the two writes leaves the current file as it was.
    const std::optional<std::string> Replaced = ReadSmallFile(FFile);
    if (Replaced && ParseMailboxState(*Replaced))
        GravarTexto(platform::FromSystemPath(Previous()), *Replaced, false, false);
    GravarTexto(platform::FromSystemPath(FFile), FormatMailboxState(State), false, false);
}

std::optional<MailboxLock> MailboxLock::Acquire(const std::filesystem::path& File, bool Wait) {
    std::filesystem::create_directories(File.parent_path());
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC matters because a
    // program started from here would otherwise inherit the descriptor and keep the lock alive
    // after this object is gone.
    const int Fd = ::open(File.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd < 0)
        throw std::system_error(errno, std::generic_category(), A("Não foi possível abrir ") + File.string());
    // Owns the descriptor from here on, so each way out of the loop that does not return the lock
    // closes it.
    MailboxLock Lock(Fd);
    for (;;) {
        if (::flock(Fd, Wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0)
            return Lock;
        if (errno == EWOULDBLOCK && !Wait)
            return std::nullopt;
        // A signal may interrupt the wait; the loop then simply asks again.
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(),
                                    A("Não foi possível travar ") + File.string());
    }
}

// The source is left with -1, so its destructor does not close the descriptor, and with it the
// lock, that now belongs here.
MailboxLock::MailboxLock(MailboxLock&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}

// Closing is what releases the lock. The file itself stays, because removing it would let another
// process lock a new file of the same name while this one is still held elsewhere.
MailboxLock::~MailboxLock() {
    if (FFd >= 0)
        ::close(FFd);
}
