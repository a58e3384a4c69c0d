/*
 * Each item lives in its own heap block, so a reference from Add or Items stays good while the
 * vector grows, until that item is removed.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

// A list that owns its items, in the order they were added.
template <typename Item>
class TOwnedCollection {
public:
    Item& Add() { return *items_.emplace_back(std::make_unique<Item>()); }
    void Clear() { items_.clear(); }
    void Delete(std::size_t index) {
        if (index >= items_.size())
            throw std::out_of_range("TOwnedCollection::Delete");
        // Later items move down one index: after Delete(1) on three items, the former Items(2) is
        // Items(1).
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    std::size_t Count() const { return items_.size(); }
    Item& Items(std::size_t index) { return *items_.at(index); }
    const Item& Items(std::size_t index) const { return *items_.at(index); }
    Item& operator[](std::size_t index) { return Items(index); }
    const Item& operator[](std::size_t index) const { return Items(index); }

    // Iteration yields the owning pointers, so a loop body reaches the item through ->.
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<Item>> items_;
};
