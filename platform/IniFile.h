#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace platform {

// The lines of a text that ends them with CR LF, LF or CR; a break at the very end opens no empty line.
std::vector<AnsiString> SplitLines(std::string_view text);

// An INI document held in memory, read-only once parsed. Section and key names are matched without
// regard to ASCII letter case; sections and keys keep the order of the text.
class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(std::string_view text) { SetText(text); }

    // Replaces the whole document with the parsed lines of the text (SplitLines).
    void SetText(std::string_view text);
    // Replaces the whole document with the parsed lines.
    void SetStrings(const std::vector<AnsiString>& lines);
    void Clear();

    // The value of the key, or `def` when the section or the key is absent. A key written without
    // "=" or with nothing after it reads as an empty value, not as the default.
    AnsiString ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
    // The key names of the section in the order of the text; empty when the section is absent.
    std::vector<AnsiString> ReadSection(std::string_view section) const;
    // Every section header of the text in order, including those without keys.
    std::vector<AnsiString> ReadSections() const;
    // A section without keys does not count as existing.
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;

private:
    struct Section {
        AnsiString Name;
        std::vector<std::pair<AnsiString, AnsiString>> Keys;
    };

    // `current` is the index of the open section, npos before the first one.
    void ParseLine(std::string_view line, std::size_t& current);
    const Section* FindSection(std::string_view name) const;
    // The first key of that name wins; nullptr when absent.
    const AnsiString* FindValue(std::string_view section, std::string_view ident) const;

    std::vector<Section> sections_;
};

}  // namespace platform
