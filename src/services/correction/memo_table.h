#pragma once
// A memo table behind its own lock, held only for a lookup or a store: the value is worked
// out without the lock, so two threads may compute the same entry and the later store wins.

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mt::services::correction {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<>>
class MemoTable {
public:
    template <class K>
    std::optional<Value> find(const K& key) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }

    void store(Key key, Value value) const {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(std::move(key), std::move(value));
    }

    void clear() const {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    mutable std::unordered_map<Key, Value, Hash, Equal> entries_;
};

}  // namespace mt::services::correction
