#pragma once
// Correction pairs drawn from dictionary rows (each alternative of a row corrects to its term),
// with the tie-break that decides which term wins an alternative claimed by several rows, and
// the lookups that tell the pairs of an edition's built-in list from the pairs the user added.

#include <optional>
#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/database/stored_records.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

// The edition whose built-in id form the id has ("legal-" and 16 hex digits, and so on).
std::optional<std::string_view> built_in_edition(std::string_view id);

// Prompt rows first, then specialty "general", then the longer term, then the byte-smaller.
bool compare_dictionary_rows(const DictionaryTerm& a, const DictionaryTerm& b);

// One pair per usable alternative, rows in the order above, alternatives in stored order. An
// alternative much longer than its term, a fragment of its own term, a retired alternative of
// a built-in term and one an earlier row already claimed (ignoring case) give no pair.
std::vector<CorrectionPair> correction_pairs_from_rows(std::vector<DictionaryTerm> rows);

// The lower-cased alternatives that the edition's built-in list and its retired list give the
// built-in id; empty when it is unknown. Each edition's map is built once per process.
terms::TextSet edition_pack_pairs(std::string_view edition, std::string_view id);

// The text, lower-cased, is not in the set.
bool set_lacks_lowercase(const terms::TextSet& set, std::string_view text);

bool pair_set_contains(const terms::TextPairSet& set, const terms::TextPair& pair);

}  // namespace mt::services::correction
