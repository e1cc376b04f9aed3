#pragma once
// The sound and spelling measures every near-miss decision of the correction rests on: a
// phonetic key that keeps only the sounds a speech engine tends to confuse, the key's sound
// class counts for cheap pre-filtering, a weighted distance between keys, a bounded spelling
// distance, and two small word tests. Pure and allocation-light: they run in the inner loops of
// searches over tens of thousands of words, on many threads at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::correction {

// Eight saturating counters, one per sound class: b p | T d f t v | J S g k s | m n | l | r |
// vowel codes | every other symbol.
using SoundClassCounts = std::array<std::uint8_t, 8>;

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Prefixes that turn a word into its opposite ("nonspecific", "atypical"), in the order tried.
inline constexpr std::array<std::string_view, 12> kNegatingPrefixes{
    "non", "un", "in", "im", "dis", "an", "a", "hypo", "hyper", "anti", "pre", "post"};

// A key over the vowel codes A E I O U, lower-case consonant symbols and the special symbols
// J (the "j" and soft "g" sound), S ("sh") and T ("th"). Non-letters are ignored.
std::string phonetic_key(std::string_view text);

SoundClassCounts sound_class_counts(std::string_view key);

// Weighted edit distance between two keys, or nothing when it exceeds `bound`.
std::optional<float> phonetic_distance(std::string_view a, std::string_view b, float bound);

// Optimal string alignment distance over bytes (an adjacent transposition costs one), or
// nothing when it exceeds `bound`. kUnbounded means no bound.
std::optional<std::size_t> bounded_edit_distance(std::string_view a, std::string_view b,
                                                 std::size_t bound);

// Whether two words may be the same word misheard, judged by their first letters.
bool first_letters_compatible(std::string_view a, std::string_view b);

// One word is the other with a negating prefix in front (a purely textual test).
bool is_negated_form(std::string_view a, std::string_view b);

}  // namespace mt::services::correction
