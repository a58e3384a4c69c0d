#pragma once

#include <string>
#include <string_view>
#include <vector>

// One JSON object written as one line, for the machine-readable output. Texts are UTF-8.
namespace cli {

class JsonObject {
public:
    JsonObject& Add(std::string_view Name, std::string_view Text);
    JsonObject& Add(std::string_view Name, int Number);
    JsonObject& Add(std::string_view Name, long long Number);
    JsonObject& Add(std::string_view Name, const JsonObject& Object);
    // true or false; a named method, so that a text or a pointer never turns into a flag.
    JsonObject& AddFlag(std::string_view Name, bool Flag);
    // An array of texts.
    JsonObject& Add(std::string_view Name, const std::vector<std::string>& Texts);
    // An array of objects.
    JsonObject& Add(std::string_view Name, const std::vector<JsonObject>& Objects);
    // A date-time as ISO 8601 with the local offset (2026-12-16T20:18:35-03:00).
    JsonObject& AddTime(std::string_view Name, long long UnixSeconds);
    std::string Text() const { return "{" + FMembers + "}"; }

private:
    std::string FMembers;

    JsonObject& Member(std::string_view Name, const std::string& Value);
};

// The text as a JSON string, with its quotes.
std::string JsonString(std::string_view Utf8);

}  // namespace cli
