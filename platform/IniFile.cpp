#include "platform/IniFile.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::size_t kNoSection = std::string_view::npos;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace

void TIniFile::SetText(std::string_view text) {
    Clear();
    std::size_t current = kNoSection;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        ParseLine(text.substr(0, end), current);
        if (end == std::string_view::npos)
            break;
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
}

void TIniFile::SetStrings(const std::vector<AnsiString>& lines) {
    Clear();
    std::size_t current = kNoSection;
    for (const AnsiString& line : lines)
        ParseLine(line, current);
}

void TIniFile::Clear() {
    sections_.clear();
}

void TIniFile::ParseLine(std::string_view line, std::size_t& current) {
    line = Trim(line);
    if (line.empty() || line.front() == ';')
        return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        const std::string_view name = Trim(line.substr(1, line.size() - 2));
        // A repeated header reopens its section, so no key of the text becomes unreachable.
        const auto found = std::find_if(sections_.begin(), sections_.end(),
                                        [name](const Section& s) { return SameName(s.Name, name); });
        if (found != sections_.end()) {
            current = static_cast<std::size_t>(found - sections_.begin());
        } else {
            sections_.push_back({AnsiString(name), {}});
            current = sections_.size() - 1;
        }
        return;
    }
    if (current == kNoSection)
        return;
    const std::size_t eq = line.find('=');
    const std::string_view name = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
    sections_[current].Keys.emplace_back(AnsiString(name), AnsiString(value));
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (SameName(s.Name, name))
            return &s;
    return nullptr;
}

const AnsiString* TIniFile::FindValue(std::string_view section, std::string_view ident) const {
    if (const Section* s = FindSection(section))
        for (const auto& [name, value] : s->Keys)
            if (SameName(name, ident))
                return &value;
    return nullptr;
}

AnsiString TIniFile::ReadString(std::string_view section, std::string_view ident,
                                std::string_view def) const {
    const AnsiString* value = FindValue(section, ident);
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
