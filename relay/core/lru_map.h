// A map that keeps at most so many entries, the least recently used leaving first.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace relay {

// Not thread-safe: its owner locks. Capacity 0 keeps nothing.
template <typename Key, typename Value>
class LruMap {
public:
    explicit LruMap(std::size_t capacity) : capacity_(capacity) {}

    // The entry, now the most recent; nullptr when absent.
    Value* find(const Key& key)
    {
        const auto found = index_.find(key);
        if (found == index_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->second;
    }

    // Stores or replaces; the least recent entries beyond the capacity leave.
    void put(const Key& key, Value value)
    {
        if (Value* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        if (capacity_ == 0)
            return;
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        while (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    // Removes every entry `drop(key, value)` says true of.
    template <typename Predicate>
    void eraseIf(Predicate drop)
    {
        for (auto it = order_.begin(); it != order_.end();) {
            if (drop(it->first, it->second)) {
                index_.erase(it->first);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::size_t size() const { return order_.size(); }

private:
    std::size_t capacity_;
    std::list<std::pair<Key, Value>> order_; // most recent first
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> index_;
};

} // namespace relay
