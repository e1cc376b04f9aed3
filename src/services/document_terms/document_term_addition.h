#pragma once
// Adding the terms the user ticked after a scan to a vocabulary set, through the dictionary
// merge, so a term already in the set is not added twice.

#include "services/dictionary/dictionary_links.h"
#include "services/dictionary/term_merge.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::document_terms {

inline constexpr std::size_t kMaxTermsPerAdd = 400;
inline constexpr std::size_t kMaxTermChars = 120;

struct PickedTerm {
    std::string term;
    std::string kind;
};

// An object with "term" and "kind", or a [term, kind] array; the error names what is wrong.
std::expected<PickedTerm, std::string> read_picked_term(const nlohmann::json& value);

// The dictionary entry for a ticked term: white space collapsed; none when the result is
// empty, longer than 120 characters or holds a control character.
std::optional<DictionaryTerm> picked_term_to_entry(const PickedTerm& picked,
                                                   const std::string& set_name);

std::expected<dictionary::TermMergeCounts, std::string> add_document_terms(
    const dictionary::DictionaryLinks& links, std::string_view set, const std::vector<PickedTerm>& terms);

}  // namespace mt::services::document_terms
