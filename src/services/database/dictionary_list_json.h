#pragma once
// The whole personal dictionary written as the JSON text of get_dictionary while its rows are
// read: no record is made for a row, and a row's stored alternatives are copied as they stand
// when they already have the form the writer would give them.

#include "services/database/database_error.h"

#include <expected>
#include <string>

namespace mt::services {

class Database;

// Appends every row of list_dictionary_terms, in its order, to `out` as the compact JSON array
// serialize_dictionary_terms writes for those records, byte for byte. A row that
// map_dictionary_row cannot read fails the whole list with its error; `out` then holds a partial
// text.
std::expected<void, DatabaseError> write_dictionary_list_json(Database& database, std::string& out);

}  // namespace mt::services
