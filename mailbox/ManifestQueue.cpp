/*
 * Keeps, for each invoice key, whether its manifest is waiting, registered or refused, in a map
 * that is loaded from and written to a text file. Load comes first, since it discards what is in
 * memory; changes then set a flag that tells the caller when Save is needed. The two free
 * functions take the keys out of the XML and return only valid ones, or an empty text.
 */
#include "mailbox/ManifestQueue.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/FileNames.h"

namespace {

// These words are the file format: Load skips a line with any other word, so renaming one would
// drop the keys already stored under it.
constexpr std::string_view kWaiting = "pendente";
constexpr std::string_view kRegistered = "registrada";
constexpr std::string_view kRefused = "recusada";

// Exactly 44 digits with a right check digit: the key also names files and lines.
bool IsKey(const AnsiString& Text) {
    return Text.size() == 44 && SoDigitos(Text) == Text && ChaveAcessoValida(Text);
}

}  // namespace

ManifestQueue::ManifestQueue(std::filesystem::path File) : FFile(std::move(File)) {}

// A missing file gives an empty queue. If a key stands on several lines, the last readable one
// wins.
void ManifestQueue::Load() {
    FKeys.clear();
    FChanged = false;
    std::ifstream In(FFile);
    for (std::string Line; std::getline(In, Line);) {
        std::istringstream Fields(Line);
        std::string Key, Word;
        if (!(Fields >> Key >> Word) || !IsKey(Key))
            continue;
        if (Word == kWaiting)
            FKeys[Key] = State::Waiting;
        else if (Word == kRegistered)
            FKeys[Key] = State::Registered;
        else if (Word == kRefused)
            FKeys[Key] = State::Refused;
    }
}

// emplace leaves an existing entry alone, so a key already registered or refused does not go back
// to waiting when its summary is delivered again.
bool ManifestQueue::Add(const AnsiString& Key) {
    const bool Added = FKeys.emplace(Key, State::Waiting).second;
    FChanged = FChanged || Added;
    return Added;
}

// Inserts an unknown key directly in the target state. Setting the state a key already has leaves
// FChanged as it was, which avoids a needless write.
void ManifestQueue::Set(const AnsiString& Key, State To) {
    const auto [At, Added] = FKeys.emplace(Key, To);
    FChanged = FChanged || Added || At->second != To;
    At->second = To;
}

void ManifestQueue::Done(const AnsiString& Key) {
    Set(Key, State::Registered);
}

void ManifestQueue::Refused(const AnsiString& Key) {
    Set(Key, State::Refused);
}

// Returns copies, so the caller can mark keys as done or refused while going through the list.
std::vector<AnsiString> ManifestQueue::Waiting() const {
    std::vector<AnsiString> Keys;
    for (const auto& [Key, Now] : FKeys)
        if (Now == State::Waiting)
            Keys.push_back(Key);
    return Keys;
}

// Writes the whole map, answered keys included, because they are what stops a second manifest. The
// flag is cleared last, so a write that raises leaves the queue marked as changed.
void ManifestQueue::Save() {
    AnsiString Text;
    for (const auto& [Key, Now] : FKeys)
        Text += Key + " " +
                AnsiString(Now == State::Waiting      ? kWaiting
                           : Now == State::Registered ? kRegistered
                                                      : kRefused) +
                "\n";
    std::filesystem::create_directories(FFile.parent_path());
    GravarTexto(platform::FromSystemPath(FFile), Text, false, false);
    FChanged = false;
}

AnsiString SummaryKey(std::string_view Document) {
    constexpr std::string_view Open = "<chNFe>", Close = "</chNFe>";
    const std::size_t Start = Document.find(Open);
    if (Start == std::string_view::npos)
        return {};
    const std::size_t End = Document.find(Close, Start + Open.size());
    if (End == std::string_view::npos)
        return {};
    // The length is what lies between the tags: with Start at 20, 7 characters of opening tag and
    // End at 71, 71 - 20 - 7 gives the 44 digits of a key.
    const AnsiString Key(Document.substr(Start + Open.size(), End - Start - Open.size()));
    return IsKey(Key) ? Key : AnsiString();
}

AnsiString InvoiceKey(std::string_view Document) {
    // Searches from the end for the last protocol, and without the closing bracket so that a tag
    // with attributes matches too. No protocol gives an empty key.
    const std::size_t Protocol = Document.rfind("<protNFe");
    return Protocol == std::string_view::npos ? AnsiString() : SummaryKey(Document.substr(Protocol));
}
