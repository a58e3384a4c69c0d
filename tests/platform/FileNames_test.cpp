#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, AccentedNamesGoToTheSystemAsUtf8AndComeBack) {
    const struct {
        AnsiString componente;
        std::string sistema;
    } casos[] = {
        {A("Notas/Março"), "Notas/Mar\xC3\xA7o"},
        {A("/home/joão/Ação €/nota.xml"), "/home/jo\xC3\xA3o/A\xC3\xA7\xC3\xA3o \xE2\x82\xAC/nota.xml"},
        {"XMLS/Temp/", "XMLS/Temp/"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(platform::ToSystemPath(c.componente).native(), c.sistema);
        EXPECT_EQ(platform::FromSystemPath(c.sistema), c.componente);
        EXPECT_EQ(platform::FromSystemPathLossy(c.sistema), c.componente);
    }
}

// Each character the code page lacks, and each byte that is no UTF-8, shows as one "?" in the message.
TEST(FileNames, ANameOutsideTheCodePageFailsNamingIt) {
    const struct {
        std::string sistema;
        AnsiString mostrado;
    } casos[] = {
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/nota.xml", "/tmp/\?\?/nota.xml"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"Mar\xE7o", "Mar?o"},           // Windows-1252 bytes, not UTF-8
        {"fim\xC3", "fim?"},             // a sequence cut short
        {"\xC3\xA7\xA7", A("ç") + "?"},  // a stray continuation byte
    };
    for (const auto& c : casos) {
        EXPECT_EQ(platform::FromSystemPathLossy(c.sistema), c.mostrado);
        try {
            platform::FromSystemPath(c.sistema);
            ADD_FAILURE() << c.mostrado << " was accepted";
        } catch (const platform::FileNameError& e) {
            EXPECT_EQ(std::string(e.what()),
                      A("Nome de arquivo ou pasta com caracteres não suportados: \"") + c.mostrado + "\"");
        }
    }
}

}  // namespace
