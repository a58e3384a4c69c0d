/*
 * Builds JSON text by appending, with no tree in memory. Each Add overload turns its value into
 * finished JSON and passes it to Member, which places commas and colons; texts go through
 * JsonString, where the escaping is done. Calls return the object, so they chain, and members keep
 * the order of the calls.
 */
#include "cli/Json.h"

#include <cstdio>
#include <ctime>

namespace cli {

std::string JsonString(std::string_view Utf8) {
    std::string Out = "\"";
    for (const char C : Utf8) {
        switch (C) {
            case '"':
                Out += "\\\"";
                break;
            case '\\':
                Out += "\\\\";
                break;
            case '\n':
                Out += "\\n";
                break;
            case '\r':
                Out += "\\r";
                break;
            case '\t':
                Out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(C) < 0x20) {
                    char Escape[8];
                    std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned char>(C));
                    Out += Escape;
                } else {
                    Out += C;
                }
        }
    }
    return Out + "\"";
}

// Value must already be valid JSON, since it is appended unescaped. A repeated Name is not
// detected and gives a second member.
JsonObject& JsonObject::Member(std::string_view Name, const std::string& Value) {
    if (!FMembers.empty())
        FMembers += ',';
    FMembers += JsonString(Name) + ":" + Value;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view Name, std::string_view Text) {
    return Member(Name, JsonString(Text));
}

JsonObject& JsonObject::Add(std::string_view Name, int Number) {
    return Member(Name, std::to_string(Number));
}

JsonObject& JsonObject::AddFlag(std::string_view Name, bool Flag) {
    return Member(Name, Flag ? "true" : "false");
}

JsonObject& JsonObject::Add(std::string_view Name, long long Number) {
    return Member(Name, std::to_string(Number));
}

JsonObject& JsonObject::Add(std::string_view Name, const std::vector<std::string>& Texts) {
    std::string Array = "[";
    // Size 1 means only the bracket is there, so the first element gets no comma; an empty list
    // gives [].
    for (const std::string& Text : Texts)
        Array += (Array.size() > 1 ? "," : "") + JsonString(Text);
    return Member(Name, Array + "]");
}

JsonObject& JsonObject::Add(std::string_view Name, const std::vector<JsonObject>& Objects) {
    std::string Array = "[";
    for (const JsonObject& Object : Objects)
        Array += (Array.size() > 1 ? "," : "") + Object.Text();
    return Member(Name, Array + "]");
}

JsonObject& JsonObject::AddTime(std::string_view Name, long long UnixSeconds) {
    const std::time_t Moment = static_cast<std::time_t>(UnixSeconds);
    std::tm Parts{};
    localtime_r(&Moment, &Parts);
    char Text[40];
    if (std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%S%z", &Parts) == 0)
        return Member(Name, "null");
    // strftime's offset has no colon: +hhmm -> +hh:mm.
    std::string Iso = Text;
    // The text ends in the two minute digits of the offset, so -0300 becomes -03:00.
    Iso.insert(Iso.size() - 2, ":");
    return Member(Name, JsonString(Iso));
}

JsonObject& JsonObject::Add(std::string_view Name, const JsonObject& Object) {
    return Member(Name, Object.Text());
}

}  // namespace cli
