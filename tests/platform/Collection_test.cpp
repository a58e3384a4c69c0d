/*
 * Exercises a list that owns its items: Add hands back the new item to fill in, and iteration
 * yields them in insertion order.
 */
#include "platform/Collection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string nome;
};

std::vector<std::string> Nomes(const TOwnedCollection<Item>& colecao) {
    std::vector<std::string> nomes;
    for (const auto& item : colecao)
        nomes.push_back(item->nome);
    return nomes;
}

TEST(Collection, ItemsKeepTheirOrderAndDeleteClosesTheGap) {
    TOwnedCollection<Item> colecao;
    for (const char* nome : {"a", "b", "c"})
        colecao.Add().nome = nome;
    // Refers to "c" at index 2; once index 1 is deleted, the same object must answer at index 1.
    Item& ultimo = colecao[2];
    colecao.Delete(1);
    EXPECT_EQ(Nomes(colecao), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(&colecao.Items(1), &ultimo);  // items are not moved in memory
    colecao.Clear();
    EXPECT_EQ(colecao.Count(), 0u);
}

TEST(Collection, IndexesOutsideTheListAreRefused) {
    TOwnedCollection<Item> colecao;
    colecao.Add().nome = "a";
    EXPECT_THROW(colecao.Items(1), std::out_of_range);
    // A refused deletion must leave the list untouched, as the next check confirms.
    EXPECT_THROW(colecao.Delete(1), std::out_of_range);
    EXPECT_EQ(Nomes(colecao), std::vector<std::string>{"a"});
}

}  // namespace
