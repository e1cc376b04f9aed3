#pragma once
// The core terms of each healthcare specialty (the short list that matters most in it),
// compiled in as a JSON document, and the set of the words they are made of. Built once on
// first use and read without locks afterwards.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mt::services::correction {

using CoreTermTable = std::unordered_map<std::string, std::vector<std::string>>;

// A document that is not one JSON object gives an empty table; members whose key begins with
// "_" and members that are not arrays are skipped, and so are array elements that are not
// strings.
CoreTermTable parse_core_terms(std::string_view document);
const CoreTermTable& load_core_terms();

// Exact lookup of a lower-case word among the ASCII-letter runs of every core term.
bool is_core_term_word(std::string_view word);

}  // namespace mt::services::correction
