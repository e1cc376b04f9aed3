#pragma once
// The full-text function mt_search_rank(table, k) that ranks the history search: for every row
// that can still be among the k best rows of its query it answers exactly what bm25(table)
// answers, bit for bit; a row that cannot be answers +Inf, and its size is never read. Reading
// each matching row's size is most of what bm25 costs over a large history, and the rows of one
// page are few. So "ORDER BY mt_search_rank(table, k), rowid LIMIT k" gives the rows, in the
// order, of "ORDER BY bm25(table), rowid LIMIT k". A negative k ranks every row exactly.
//
// A row cannot be among the k best once k rows before it scored strictly better than the row
// could with the fewest tokens it may have: one past the end of its last match. The score only
// worsens as a row grows, rounding included, so that bound is safe.

struct sqlite3;

namespace mt::services {

// Registers the function with the connection's full-text module; SQLite's result code.
int register_search_rank_function(sqlite3* connection);

}  // namespace mt::services
