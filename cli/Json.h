#pragma once

#include <string>
#include <string_view>

// One JSON object written as one line, for the machine-readable output. Texts are UTF-8.
namespace cli {

class JsonObject {
public:
    JsonObject& Add(std::string_view Name, std::string_view Text);
    JsonObject& Add(std::string_view Name, int Number);
    JsonObject& Add(std::string_view Name, const JsonObject& Object);
    std::string Text() const { return "{" + FMembers + "}"; }

private:
    std::string FMembers;

    JsonObject& Member(std::string_view Name, const std::string& Value);
};

// The text as a JSON string, with its quotes.
std::string JsonString(std::string_view Utf8);

}  // namespace cli
