#pragma once
// The active rows of the dictionary, as load_active_dictionary_terms gives them, with the rows
// marked as listed (listed_row_marks.h) taken from the embedded edition lists instead of being
// read from the file: a database that holds a whole edition reads only the rows the user added,
// changed or put in a set.

#include <expected>
#include <string_view>
#include <vector>

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

namespace mt::services {
class Database;
}

namespace mt::services::terms {

// The same rows in the same order (creation times of listed rows aside, which are those of the
// read). Whenever the marks cannot be trusted, for example when they were made against another
// build's lists, every row is read from the file.
std::expected<std::vector<DictionaryTerm>, DatabaseError> load_active_rows_over_lists(Database& database);

// The active rows with the whole lists left unread: what the correction needs of a dictionary
// that holds whole editions.
struct ActiveRows {
    // The editions whose list, as this build embedded it, stands whole in the file as listed.
    std::vector<std::string_view> whole_lists;
    // The rows of those lists that carry alternatives, in list order.
    std::vector<DictionaryTerm> listed_with_alternatives;
    // Every other active row, in the order of the full read. When the marks cannot be trusted,
    // every active row is here and no list is whole.
    std::vector<DictionaryTerm> others;
};
std::expected<ActiveRows, DatabaseError> load_active_rows_apart(Database& database);

}  // namespace mt::services::terms
