#pragma once
// The small line splitters of the word-list readers: "term = alternatives", the alternatives
// themselves, and Dragon's "written\spoken" pairs.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services::vocab_import {

// Split at the first '=' with ASCII white space directly before or after it; neither part is
// trimmed. None for a line of at most one character or without such an '=', so "E=mc2" stays.
std::optional<std::pair<std::string_view, std::string_view>> split_at_equals(std::string_view line);

// Pieces between ',', ';' and '|', trimmed, empty ones dropped.
std::vector<std::string_view> split_alternatives(std::string_view text);

struct WrittenSpoken {
    std::string_view written;
    std::optional<std::string_view> spoken;  // none without a backslash
};
// At the first double backslash, else the first backslash.
WrittenSpoken split_at_backslash(std::string_view line);

}  // namespace mt::services::vocab_import
