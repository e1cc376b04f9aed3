#pragma once
// The SQL function mt_word_count(value): the number of words of a TEXT value (pieces between
// Unicode White_Space characters), 0 for every other kind of value. Every word figure of the
// statistics is a sum of it.

struct sqlite3;

namespace mt::services {

// Registers the function on the connection; SQLite's result code.
int register_word_count_function(sqlite3* connection);

}  // namespace mt::services
