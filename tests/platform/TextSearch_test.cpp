#include "platform/TextSearch.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Both searches answer as std::string_view::find does (on folded text for the case-blind one), on short
// texts and at the edges of a long one.
std::string Dobrado(std::string t) {
    for (char& c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return t;
}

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
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.alvo + " from " + std::to_string(c.de));
        EXPECT_EQ(platform::FindText(c.texto, c.alvo, c.de), std::string_view(c.texto).find(c.alvo, c.de));
        EXPECT_EQ(platform::FindTextIgnoringCase(c.texto, c.alvo, c.de),
                  std::string_view(Dobrado(c.texto)).find(Dobrado(c.alvo), c.de));
    }
}

// The searches look at sixteen positions at a time: matches in every lane, across blocks and in the
// tail after the last whole block, with few distinct bytes so that near-misses abound. Bytes that differ
// from letters only in bit 0x20 ("@" and "`", "[" and "{") must not match case-blindly.
TEST(TextSearch, AnswersAsFindDoesAtEveryPosition) {
    std::mt19937 sorteio(20261216);
    const std::string letras = "aAbB<>/@`[{\xE1\xC1";
    const auto aleatorio = [&](std::size_t tamanho) {
        std::string t;
        for (std::size_t i = 0; i < tamanho; ++i)
            t += letras[sorteio() % letras.size()];
        return t;
    };
    for (int rodada = 0; rodada < 20000; ++rodada) {
        const std::string texto = aleatorio(sorteio() % 80);
        std::string alvo = aleatorio(1 + sorteio() % 5);
        if (!texto.empty() && sorteio() % 2 == 0) {
            const std::size_t de = sorteio() % texto.size();
            alvo = texto.substr(de, 1 + sorteio() % 5);
        }
        const std::size_t de = sorteio() % (texto.size() + 2);
        SCOPED_TRACE("'" + alvo + "' in '" + texto + "' from " + std::to_string(de));
        ASSERT_EQ(platform::FindText(texto, alvo, de), std::string_view(texto).find(alvo, de));
        ASSERT_EQ(platform::FindTextIgnoringCase(texto, alvo, de),
                  std::string_view(Dobrado(texto)).find(Dobrado(alvo), de));
    }
}

}  // namespace
