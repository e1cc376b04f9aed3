#pragma once
// Removes from one Whisper decode's text what nobody said: stock sign-offs and subtitle
// credits, a sentence said twice, a loop of sentences or words at the end of a window, and a
// last sentence that only echoes earlier words. Pure apart from the healthcare flag.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

// Phrases a decoder produces from silence, in their fixed order (all lower case).
extern const std::array<std::string_view, 29> SILENCE_PHRASES;

// `check_echo_tail` switches on the echo test of the last sentence; callers set it only for
// text of a decode window that more audio follows.
std::string filter_decoder_output(std::string_view text, bool check_echo_tail);

// Exposed for tests: the sentence pieces of a text (joined they give back the text) and the
// two word keys.
std::vector<std::string_view> split_sentences(std::string_view text);
std::string alnum_key(std::string_view word);
std::string loop_word_key(std::string_view word);

}  // namespace mt::services
