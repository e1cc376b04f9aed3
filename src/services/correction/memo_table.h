#pragma once
// A memo table behind its own lock, held only for a lookup or a store: the value is worked
// out without the lock, so two threads may compute the same entry and the later store wins.
// The program runs for days and every dictation brings new keys: once the table holds its
// bound it starts again empty, which costs a few recomputed entries and keeps memory flat.

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mt::services::correction {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<>>
class MemoTable {
public:
    static constexpr std::size_t kDefaultBound = std::size_t{1} << 16;

    explicit MemoTable(std::size_t bound = kDefaultBound) : bound_(bound == 0 ? 1 : bound) {}

    template <class K>
    std::optional<Value> find(const K& key) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }

    void store(Key key, Value value) const {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= bound_ && entries_.find(key) == entries_.end()) entries_.clear();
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
    std::size_t bound_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<Key, Value, Hash, Equal> entries_;
};

}  // namespace mt::services::correction
