#pragma once
// Looking at and converting the body of a Dragon auto-text: its bracket fields made blanks (or
// kept as typed default wording), the run-time placeholders it holds, and whether its rich text
// carried formatting the plain text loses.

#include "services/database/stored_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace mt::services::dragon {

struct BracketConversion {
    std::string text;
    std::vector<std::string> fields;    // distinct, in order of first appearance
    std::vector<std::string> defaults;  // distinct, in order of first appearance
    bool had_choices = false;
};

// The shortcut placeholders the text holds, each once, in their fixed order.
std::vector<std::string> find_placeholders(std::string_view text);
std::vector<std::string> placeholders_in_steps(const std::vector<VoiceCommandStep>& steps);
std::string placeholder_warning(const std::vector<std::string>& names);

BracketConversion convert_bracket_fields(std::string_view text);
// Lower-cased runs of letters, digits and "-" that hold a letter.
std::vector<std::string> letter_words(std::string_view text);
// The first three defaults, each in double quotes.
std::vector<std::string> quote_first_defaults(const std::vector<std::string>& defaults);

bool rtf_has_formatting(std::string_view rich_text);

}  // namespace mt::services::dragon
