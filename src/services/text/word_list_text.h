#pragma once
// The embedded word lists' text form (one word a line) read into sets: the program's reading and
// the build's, which lays out tables over the same words, must agree word for word and in order.

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace mt::services::text {

using WordListSet = std::unordered_set<std::string_view>;

struct WordListShape {
    bool skip_comments = false;  // lines opening with "#" are comments
    std::size_t expected = 0;    // about how many words the list holds
};

inline constexpr WordListShape kEnglishWordsShape{false, 250'000};
inline constexpr WordListShape kDrugNamesShape{true, 8'000};
inline constexpr WordListShape kFirstNamesShape{false, 2'000};

// The words borrow their bytes from `text`.
WordListSet parse_word_list(std::string_view text, WordListShape shape);

}  // namespace mt::services::text
