#pragma once
// The edition lists' lookup tables, as the build makes them from the four lists' texts: the
// lower-case words of every term, and every term by its id. The program reads the tables the
// build wrote (edition_term_lists.cpp); this builder is the build's and the tests' reference.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/stored_records.h"
#include "services/terms/text_set.h"

namespace mt::services::terms {

// A list's text as dictionary rows, in list order: ids from `stable_term_id`, `created_at` as
// given, not user-modified. The error says what is wrong with the list.
std::expected<std::vector<DictionaryTerm>, std::string> parse_term_list_text(std::string_view text,
                                                                             std::string_view category,
                                                                             const std::string& created_at);

struct EditionTables {
    TextSet term_words;
    TextMap<std::string> term_by_id;
};

// From the texts of the lists of kEditionCategories, in that order; an unreadable list adds nothing.
EditionTables build_edition_tables(const std::array<std::string_view, 4>& list_texts);

// The two tables in the layout of ready_text_table.h.
std::string write_term_word_table(const EditionTables& tables);
std::string write_term_id_table(const EditionTables& tables);

// The embedded lists of kEditionCategories, in that order, and the build's two tables written
// from them (the data lives in the services library; callers outside reach it here).
struct EditionTableSources {
    std::array<std::string_view, 4> lists;
    std::string_view term_word_table;
    std::string_view term_id_table;
    std::string_view term_row_table;  // term_row_table.h
};
EditionTableSources built_in_edition_table_sources();

}  // namespace mt::services::terms
