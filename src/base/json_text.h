#pragma once
// The JSON pieces that lists stored as text need: compact string arrays, and reading them back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::base {

// Appends `value` as a JSON string with the standard escapes. Invalid UTF-8 is written as
// U+FFFD so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view value);

// The same for text already known to be valid UTF-8 (as every text read from the database is).
void append_valid_json_string(std::string& out, std::string_view valid_utf8);

// Appends a compact JSON array of strings.
void append_json_string_list(std::string& out, const std::vector<std::string>& values);

// Appends the list a stored JSON text holds (none when it holds no list of strings), as
// append_json_string_list writes it: a text already in that form is copied as it stands.
void append_stored_string_list(std::string& out, std::string_view stored);

// The compact JSON array text of `values` ("[]" when empty).
std::string string_list_json(const std::vector<std::string>& values);

// True when `text` is a list exactly as append_json_string_list writes it (compact, no string
// that needs an escape, valid UTF-8): reading it and writing it again gives the same text.
bool is_compact_string_list(std::string_view text);

// The list when `text` is exactly one JSON array of strings; nothing otherwise.
std::optional<std::vector<std::string>> parse_string_list(std::string_view text);

// The same, with an empty list for any text that is not such an array.
std::vector<std::string> parse_string_list_or_empty(std::string_view text);

}  // namespace mt::base
