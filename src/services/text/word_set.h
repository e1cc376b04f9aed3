#pragma once
// A fixed set of words from a constant table, built once and read without locks. The words
// borrow their bytes from the table's string literals.

#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mt::services::text {

class FixedWordSet {
public:
    FixedWordSet(std::initializer_list<std::string_view> words) : words_(words) {}
    explicit FixedWordSet(const std::vector<std::string_view>& words)
        : words_(words.begin(), words.end()) {}

    bool contains(std::string_view word) const { return words_.contains(word); }
    std::size_t size() const { return words_.size(); }

private:
    std::unordered_set<std::string_view> words_;
};

}  // namespace mt::services::text
