#pragma once
// The spoken control phrases that end up in a take's own text: the "go to sleep" that stopped
// it and the pause phrases whose audio could not be silenced. The take's finishing run removes
// them. Words are compared in the phrase normal form, so case and attached punctuation do not
// matter.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace mt::services::wake_listener {

// The text before a final "go to sleep", with the white space and the commas, hyphens, colons
// and semicolons that led up to it removed; the text unchanged when it does not end so.
std::string strip_sleep_phrase(std::string_view text);

// The text with up to `limit` pause phrases removed, the last ones first, each only where it
// stands as a sentence of its own; and how many were removed.
std::pair<std::string, std::uint64_t> strip_pause_phrases(std::string_view text,
                                                          std::uint64_t limit);

// True when the text holds a letter or a digit of any script.
bool has_word_characters(std::string_view text);

}  // namespace mt::services::wake_listener
