#pragma once
// Text helpers of the live preview: undoing the title case the decoder sometimes gives every
// word, a spoken punctuation word at the start of a phrase, and the word keys of a take's text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::audio {

// The text with decoder title case undone: when at least 6 words that do not start a sentence
// begin with an ASCII letter and at least half of them are title-cased, their first letters
// are lowered.
std::string live_preview_text(std::string_view text);

struct SpokenPunctuation {
    std::string_view mark;
    bool ends_sentence = false;
    std::string rest;  // the phrase after the spoken word(s), leading blanks and marks removed
};
// "comma and then" gives "," and "and then"; none when the phrase does not begin with one.
std::optional<SpokenPunctuation> spoken_punctuation_preview(std::string_view phrase);

// The word without its non-alphanumeric ends, lower-cased (Unicode).
std::string word_key(std::string_view word);

// The keys of at most `limit` words of a text, one per next() (an empty key for a word without
// letters or digits); none after `limit` or at the end.
class TakeWordKeys {
  public:
    TakeWordKeys(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}
    std::optional<std::string> next();

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t limit_;
    std::size_t given_ = 0;
};

inline TakeWordKeys take_word_keys(std::string_view text, std::size_t limit) {
    return TakeWordKeys(text, limit);
}

}  // namespace mt::services::audio
