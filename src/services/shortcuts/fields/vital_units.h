#pragma once
// The vocabulary of clinical measurement for the field filler: field keys, the vital-sign
// fields, the unit words that may follow a number, a reader for a dictated number and the two
// plausibility checks of a value for a field.

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::shortcuts::fields {

// The field name with ASCII capitals lowered and every "_" removed.
std::string field_key(std::string_view name);

// The field key is one of the 39 vital-sign and numeric clinical keys.
bool is_vital_field(std::string_view name);

// Membership in VALUE_UNIT_WORDS (29 words that may continue a vital value) and UNIT_WORDS
// (71 unit words).
bool is_value_unit_word(std::string_view lower_word);
bool is_unit_word(std::string_view lower_word);

// The number the first word of the text spells (digits and one "."; a trailing "%", ",",
// "." or ";" trimmed), or none.
std::optional<double> parse_leading_number(std::string_view text);

// The first word, trimmed, is all digits and lies within the bounds.
bool whole_number_in_range(std::string_view text, double lo, double hi);

// The strict check of a value for a field.
bool vital_value_in_range(std::string_view name, std::string_view value, bool lone_systolic_allowed);

// The loose check of a value for a field.
bool vital_value_plausible(std::string_view name, std::string_view value);

}  // namespace mt::services::shortcuts::fields
