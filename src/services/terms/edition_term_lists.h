#pragma once
// The built-in vocabularies of the professional editions: one embedded term list per edition
// category and one list of retired mis-hearings (alternatives a built-in term no longer carries
// and that must never act as corrections), with the reader that turns a list into dictionary
// rows with stable ids and four lookup tables for the correction: the term words and the terms
// by id are the tables the build wrote from the lists (edition_term_tables.h), the retired
// tables are built once per process.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/stored_records.h"
#include "services/terms/term_row_table.h"
#include "services/terms/text_set.h"

namespace mt::services::terms {

// The only categories with a built-in list, compared byte for byte, walked in this order.
inline constexpr std::array<std::string_view, 4> kEditionCategories{"legal", "healthcare", "finance",
                                                                    "insurance"};

inline constexpr std::string_view kUnknownCategoryError = "Unknown preloaded dictionary category: {}";
inline constexpr std::string_view kUnreadableListError = "Failed to parse embedded {} dictionary: {}";

bool is_edition_category(std::string_view name);

// The category's list as dictionary rows, in list order, parsed anew on every call: ids from
// `stable_term_id`, `created_at` the time of the call, not user-modified, in no vocabulary set.
std::expected<std::vector<DictionaryTerm>, std::string> load_embedded_terms(std::string_view category);

// The count and fingerprint of the category's list as this build embedded it; none when a test
// replaced the list or the category has none.
std::optional<ListedRowsFacts> built_list_facts(std::string_view category);
// The rows of that embedded list that carry alternatives, in list order, as load_embedded_terms
// gives them.
std::expected<std::vector<DictionaryTerm>, std::string> load_built_list_rows_with_alternatives(
    std::string_view category);

// Built-in id to the set of that term's retired alternatives, lower-cased; parsed anew on every
// call. Empty for an edition without entries or an unreadable resource.
using RetiredAlternatives = TextMap<TextSet>;
RetiredAlternatives parse_retired_terms(std::string_view edition);

// Lookups in the tables of all four lists.
bool is_edition_term_word(std::string_view word);
std::optional<std::string_view> edition_term_for_id(std::string_view id);
const TextSet* retired_alternatives_for_id(std::string_view id);
// `lower_alternative` already lower-cased, `term` exactly as the retired list writes it.
bool is_retired_pair(std::string_view lower_alternative, std::string_view term);

// Texts that replace the embedded lists, for tests: takes effect only before the first read of
// a list, and returns false when some list it names has already been read.
struct EditionTermTexts {
    std::optional<std::string> legal;
    std::optional<std::string> healthcare;
    std::optional<std::string> finance;
    std::optional<std::string> insurance;
    std::optional<std::string> retired;
};
bool replace_edition_term_texts(EditionTermTexts texts);

}  // namespace mt::services::terms
