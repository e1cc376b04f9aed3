#pragma once
// Small word operations shared by the clean-up, the correction stages and the dictionary:
// whole-word replacement, template-field blanking and the plausibility and name tests.

#include <string>
#include <string_view>

namespace mt::services::text {

// Replaces every whole-word occurrence of `from` (no letter or digit on either side) by `to`.
// Case-insensitive matching uses the full Unicode lower-case mapping for non-ASCII text.
std::string replace_whole_words(std::string_view text, std::string_view from, std::string_view to,
                                bool case_sensitive);

// "{name}" fields become "___"; "{}", "{a b}" and "{x" stay.
std::string blank_template_fields(std::string_view text);

// At most 40 % of the longer word's characters differ (Levenshtein over characters).
bool is_close_spelling(std::string_view a, std::string_view b);

// A correction that only lower-cases an all-capital ASCII word that is not a name.
bool is_caps_only_fix(std::string_view from, std::string_view to);

// The 116 month, weekday and name-like ordinary words, compared byte for byte.
bool is_name_like_word_entry(std::string_view lower_word);
bool is_name_or_calendar_word(std::string_view word);

// The part of the text from its first to its last letter or digit; empty when there is none.
std::string_view trim_text(std::string_view text);

}  // namespace mt::services::text
