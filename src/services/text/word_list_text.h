#pragma once
// The embedded word lists' text form (one word a line) read into sets: the program's reading and
// the build's, which lays out tables over the same words, must agree word for word and in order.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mt::services::text {

using WordListSet = std::unordered_set<std::string_view>;
using WordsByLength = std::unordered_map<std::size_t, std::vector<std::string_view>>;

struct WordListShape {
    bool skip_comments = false;  // lines opening with "#" are comments
    std::size_t expected = 0;    // about how many words the list holds
};

inline constexpr WordListShape kEnglishWordsShape{false, 250'000};
inline constexpr WordListShape kDrugNamesShape{true, 8'000};
inline constexpr WordListShape kFirstNamesShape{false, 2'000};

// The words borrow their bytes from `text`.
WordListSet parse_word_list(std::string_view text, WordListShape shape);

// The words as a set in the layout of ready_text_table.h.
std::string write_word_lookup_table(const WordListSet& words);

struct WordBucketShape {
    std::size_t min_length = 0;
    bool only_a_to_z = false;  // only words of the letters "a" to "z"
};

inline constexpr WordBucketShape kEnglishBucketShape{4, false};
inline constexpr WordBucketShape kDrugNameBucketShape{5, true};

// The words the shape takes, by length, each length's words in the set's order.
WordsByLength bucket_words_by_length(const WordListSet& words, WordBucketShape shape);

// The same buckets laid out by the build, for a start to read instead of walking the set: the
// lengths in the order the set first reaches them (so the map is built as the walk builds it),
// each word as its offset in the list's text. Native 32-bit words: magic, bucket count, word
// count; per bucket its length and word count; then the offsets, bucket after bucket.
std::expected<std::string, std::string> write_word_bucket_table(const WordListSet& words, WordBucketShape shape,
                                                                std::string_view text);
std::expected<WordsByLength, std::string> read_word_bucket_table(std::string_view table, std::string_view text);

}  // namespace mt::services::text
