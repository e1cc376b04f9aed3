#pragma once
// The text operations of the live words: how a committed phrase joins the text before it, how
// repeated words at a seam are dropped, trailing marks of a preview, the message live typing
// gets, and the words two decodings agree on.

#include "services/takes/live_text_channel.h"

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::live_words {

// The text without its trailing "!", ",", ".", ";" and "?", unless `reference` ends with a
// spoken punctuation word (then the marks were said and stay).
std::string strip_trailing_marks(std::string_view text, std::string_view reference);

// `phrase` without the leading words (up to 4) that repeat the last words of `previous`.
std::string drop_repeated_words(std::string_view previous, std::string_view phrase);

// `phrase` joined to `text`; a leading spoken punctuation word becomes its mark.
std::string append_phrase(std::string_view text, std::string_view phrase);

// The whole live text with `phrase` after `base`; settled counts the characters of `base`.
takes::LiveTextMessage compose_live_text(std::string_view base, std::string_view phrase);

// The leading words both lists agree on, never the last new word.
std::vector<std::string> agreed_word_prefix(const std::vector<std::string>& previous_words,
                                            const std::vector<std::string>& new_words);

// The words of a text, split at white space.
std::vector<std::string> text_words(std::string_view text);
std::string join_words(const std::vector<std::string>& words, std::size_t from, std::size_t to);

// Lower-cased letters, digits and apostrophes of each word (split also at "-"), without
// pieces holding a digit and without the number words.
std::vector<std::string> comparison_words(std::string_view text);

// Whether the main engine lost a phrase the streaming engine heard (`streamed`), judged
// against the committed text.
bool main_engine_lost_phrase(std::string_view phrase, std::string_view streamed,
                             std::string_view committed_text);

// The prepared position n of a window (P prepared samples, W capture samples) at the capture
// rate.
std::uint64_t capture_position(std::uint64_t n, std::uint64_t prepared, std::uint64_t captured);

}  // namespace mt::services::live_words
