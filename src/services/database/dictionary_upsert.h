#pragma once
// The one statement that writes a term from a list into the dictionary (an edition's built-in
// list, a batch of added terms): a new id is inserted unedited; a row the user never edited
// takes the list's alternatives, prompt flag and specialty; an edited row is left as it is. A row
// written takes the mark `as_listed` (listed_row_marks.h) the caller gives.

#include "services/database/database_error.h"
#include "services/database/statement.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace mt::services {

class Database;

// One term as the statement writes it; `alternatives` is the stored list text.
struct DictionaryUpsertRow {
    std::string_view id;
    std::string_view term;
    std::string_view alternatives;
    std::string_view category;
    bool use_in_prompt = false;
    std::string_view specialty;
    std::string_view created_at;
    // The written row holds its edition list's row as the list gives it.
    bool as_listed = false;
};

// The statement, prepared once for a run of rows.
std::expected<Statement, DatabaseError> prepare_dictionary_upsert(Database& database);

// Runs the prepared statement for `row`; the number of rows it changed (0 for an edited row).
std::expected<std::int64_t, DatabaseError> upsert_dictionary_row(Statement& upsert,
                                                                 const DictionaryUpsertRow& row);

}  // namespace mt::services
