#pragma once
// The healthcare edition's context rules: clinical wording the engine hears right but writes
// wrong ("0, 5 mg", "a febrile", "SD segment", misheard clinical phrases, "metoprolol six and
// eight", "5mg").

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::services::correction {

struct RuleToken;

std::string apply_healthcare_context_rules(std::string_view text);
// The number-unit spacing rule alone ("5mg" becomes "5 mg"); the take's finishing run calls it
// on its own as well.
std::string apply_healthcare_token_rules(std::string_view text);

// Not empty, and every character an ASCII digit or ".".
bool is_numeric_word(std::string_view word);
// Only spaces between `position` and the token, and the token reads "mg", "milligram" or
// "milligrams".
bool is_milligram_word_after(std::string_view text, std::size_t position, const RuleToken& token);

}  // namespace mt::services::correction
