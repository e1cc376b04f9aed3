#pragma once
// The forms in which spoken phrases are compared: the normal form of a voice-command phrase,
// and the test for the built-in "scratch that" phrases that no voice command may take.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

// Words a dictation drops from its start, so no phrase may begin with one.
inline constexpr std::array<std::string_view, 7> kLeadingFillerWords = {"um",  "uh",  "er", "ah",
                                                                       "mm",  "erm", "hmm"};

bool is_leading_filler_word(std::string_view word);

// Letters, numbers and apostrophes kept (U+2019 made U+0027), everything else a word break;
// each word lower-cased. Join with single spaces for the phrase's normal form.
std::vector<std::string> normalize_phrase(std::string_view phrase);
std::string normalized_phrase_text(std::string_view phrase);

// "scratch that", "delete that" or "undo that", once or said twice, after leading filler words.
bool is_builtin_phrase(std::string_view text);

}  // namespace mt::services
