#include "platform/TextSearch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Both searches answer as std::string_view::find does (on folded text for the case-blind one), on short
// texts and at the edges of a long one.
TEST(TextSearch, AnswersAsFindDoes) {
    std::string longo;
    for (int i = 0; i < 20000; ++i)
        longo += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + std::to_string(i) +
                 "</cProd></prod></det>";
    const std::string comFim = longo + "</procNFe>";
    struct Caso {
        std::string texto, alvo;
        std::size_t de;
    };
    const std::vector<Caso> casos = {
        {"abc", "", 0},
        {"abc", "", 3},
        {"abc", "", 4},
        {"", "a", 0},
        {"abc", "abcd", 0},
        {"abc", "c", 2},
        {"abc", "c", 3},
        {"aaab", "aab", 0},
        {"</a></A>", "</A>", 1},
        {"x</procnfe>", "</procNFe>", 0},
        {longo, "</procNFe>", 0},
        {comFim, "</procNFe>", 0},
        {comFim, "</PROCNFE>", 5},
        {longo, "<cProd>19999<", 100},
        {longo, "<det", longo.size() - 3},
        {"\xE1\xC1", "\xC1", 0},
    };
    const auto dobrar = [](std::string t) {
        for (char& c : t)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return t;
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.alvo + " from " + std::to_string(c.de));
        EXPECT_EQ(platform::FindText(c.texto, c.alvo, c.de), std::string_view(c.texto).find(c.alvo, c.de));
        EXPECT_EQ(platform::FindTextIgnoringCase(c.texto, c.alvo, c.de),
                  std::string_view(dobrar(c.texto)).find(dobrar(c.alvo), c.de));
    }
}

}  // namespace
