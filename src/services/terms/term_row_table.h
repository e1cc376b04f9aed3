#pragma once
// The rows of the four edition lists as the build reads them, laid out so that a program start
// copies the rows out instead of reading the lists' text again (the healthcare list alone holds
// tens of thousands of rows).
//
// Layout: magic (32 bits), then per list of kEditionCategories, in that order, its row count
// (32 bits), its fingerprint (listed_row_marks.h) as its length (32 bits) and bytes, and its rows; per row the id, the term, the category and the specialty, each as its
// length (32 bits) and bytes, the prompt flag (32 bits), the alternatives' count (32 bits) and
// each alternative as its length and bytes. Native byte order: the table is read by the build
// that wrote it.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/stored_records.h"

namespace mt::services::terms {

// The rows of the lists' texts, in kEditionCategories order; the error names the list that does
// not read.
std::expected<std::string, std::string> write_term_row_table(const std::array<std::string_view, 4>& list_texts);

// The rows of the edition's list, as parse_term_list_text gives them: `created_at` as given, not
// user-modified. An error when the table is not one or does not hold the edition.
std::expected<std::vector<DictionaryTerm>, std::string> read_term_row_table(std::string_view table,
                                                                            std::string_view edition,
                                                                            const std::string& created_at);

// The edition list's row count and fingerprint, as the build worked them out.
struct ListedRowsFacts {
    std::size_t count = 0;
    std::string_view fingerprint;
};
std::expected<ListedRowsFacts, std::string> read_term_row_table_facts(std::string_view table,
                                                                      std::string_view edition);

// Only those rows of the edition's list that carry alternatives, in list order; the others are
// stepped over without being copied.
std::expected<std::vector<DictionaryTerm>, std::string> read_term_rows_with_alternatives(
    std::string_view table, std::string_view edition, const std::string& created_at);

}  // namespace mt::services::terms
