/*
 * Parses INI text into an ordered list of sections with their keys and answers lookups by
 * searching that list from the front. Each trimmed line is skipped, opens a section or adds a key
 * to the open one, whose index is handed from line to line. Repeated keys are all stored: lookups
 * read the first, while ReadSection lists every one.
 */
#include "platform/IniFile.h"

#include <algorithm>

#include "platform/StrUtils.h"

namespace platform {

namespace {

constexpr std::size_t kNoSection = std::string_view::npos;

}  // namespace

std::vector<AnsiString> SplitLines(std::string_view text) {
    std::vector<AnsiString> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF is consumed as one break, so it opens no empty line; two breaks in a row do.
        text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
    }
    return lines;
}

void TIniFile::SetText(std::string_view text) {
    SetStrings(SplitLines(text));
}

void TIniFile::SetStrings(const std::vector<AnsiString>& lines) {
    Clear();
    // No section is open at the start, so keys above the first header are dropped.
    std::size_t current = kNoSection;
    for (const AnsiString& line : lines)
        ParseLine(line, current);
}

void TIniFile::Clear() {
    sections_.clear();
}

void TIniFile::ParseLine(std::string_view line, std::size_t& current) {
    line = TrimView(line);
    if (line.empty() || line.front() == ';')
        return;
    // Both brackets are needed: "[Main" without the closing one is read as a key of the open
    // section.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        const std::string_view name = TrimView(line.substr(1, line.size() - 2));
        // A repeated header reopens its section, so no key of the text becomes unreachable.
        const auto found = std::find_if(sections_.begin(), sections_.end(),
                                        [name](const Section& s) { return SameText(s.Name, name); });
        if (found != sections_.end()) {
            // An index stays valid when sections_ grows, where a pointer to the section might not.
            current = static_cast<std::size_t>(found - sections_.begin());
        } else {
            sections_.push_back({AnsiString(name), {}});
            current = sections_.size() - 1;
        }
        return;
    }
    if (current == kNoSection)
        return;
    // Only the first "=" separates: "url = a=b" gives the key "url" with the value "a=b". A ";"
    // later in the line stays part of the value.
    const std::size_t eq = line.find('=');
    const std::string_view name = eq == std::string_view::npos ? line : TrimView(line.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : TrimView(line.substr(eq + 1));
    sections_[current].Keys.emplace_back(AnsiString(name), AnsiString(value));
}

// The pointer leads into sections_ and holds only until the document is next replaced or cleared.
const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (SameText(s.Name, name))
            return &s;
    return nullptr;
}

const AnsiString* TIniFile::FindValue(std::string_view section, std::string_view ident) const {
    if (const Section* s = FindSection(section))
        for (const auto& [name, value] : s->Keys)
            if (SameText(name, ident))
                return &value;
    return nullptr;
}

AnsiString TIniFile::ReadString(std::string_view section, std::string_view ident,
                                std::string_view def) const {
    const AnsiString* value = FindValue(section, ident);
    // A key that is present but empty returns its empty value, because the test is on the pointer
    // and not on the text.
    return value != nullptr ? *value : AnsiString(def);
}

std::vector<AnsiString> TIniFile::ReadSection(std::string_view section) const {
    std::vector<AnsiString> names;
    if (const Section* s = FindSection(section))
        for (const auto& key : s->Keys)
            names.push_back(key.first);
    return names;
}

std::vector<AnsiString> TIniFile::ReadSections() const {
    std::vector<AnsiString> names;
    for (const Section& s : sections_)
        names.push_back(s.Name);
    return names;
}

bool TIniFile::SectionExists(std::string_view section) const {
    const Section* s = FindSection(section);
    return s != nullptr && !s->Keys.empty();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    return FindValue(section, ident) != nullptr;
}

}  // namespace platform
