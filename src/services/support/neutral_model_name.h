#pragma once
// Neutral names for the speech engines, model files and components a report mentions, so that a
// support report does not tell which engines and models the computer carries.

#include <string>
#include <string_view>

namespace mt::services {

// The neutral name of one word (a run of ASCII letters, digits, "-", "." and "_"): model files
// become "engine-light-english" and the like; other words only lose the engine vocabulary
// ("turbo", and "nemo", "tdt", "distil" as pieces of a longer word).
std::string neutral_model_name(std::string_view word);

// `replaced` rewritten as `replacement` in its case style: all upper case for an upper-case
// text of more than one character, a capital first letter for a capitalised one, else lower.
std::string in_case_style_of(std::string_view replaced, std::string_view replacement);

}  // namespace mt::services
