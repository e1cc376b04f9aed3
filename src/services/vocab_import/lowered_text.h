#pragma once
// Lower-cased text on the import's hot paths, without a new string per call where the text is
// ASCII (the usual case): the same results as base::text::to_lower.

#include <string>
#include <string_view>

namespace mt::services::vocab_import {

// `out` becomes to_lower(input); ASCII input reuses the storage `out` already has.
void assign_lower(std::string& out, std::string_view input);

// Whether to_lower(text) holds `lowered`, which is lower-cased already and not empty.
bool lowered_contains(std::string_view text, std::string_view lowered);

}  // namespace mt::services::vocab_import
