#pragma once
// The figures table the statistics read (see the schema): a history row's word count and local
// day and hour, so that the statistics read a small table instead of counting every text and
// converting every time. The local day and hour depend on the time zone: the zone they were
// computed in is kept beside them, and a change of zone computes them again.

#include "services/database/database_error.h"

#include <expected>
#include <string_view>

namespace mt::services {

class Database;

// One-time: fills the figures of the rows written before the table was kept, in one
// transaction. Logs its failure (the start goes on; the first statistics read tries again).
void migrate_history_figures(Database& database);

// Fills the table when it was never filled, and computes every local day and hour again when
// the zone differs from the one they were computed in; in one transaction (a savepoint, so it
// nests in a caller's). Runs before every statistic and before a record is saved, so that no
// two zones mix in the table.
std::expected<void, DatabaseError> keep_history_figures_current(Database& database);

// The figures table as a statistic reads it. A window reads the time index (rows in time order,
// ties in history order); the whole history reads the table in history order. These are the
// orders the history table's own plans add its rows up in, so sums of seconds come out to the
// same last digit.
inline constexpr std::string_view kFiguresInWindow =
    "FROM history_figures INDEXED BY idx_history_figures_time\n";
inline constexpr std::string_view kFiguresWhole = "FROM history_figures NOT INDEXED\n";

// The figures in day order, and in day and hour order, each group's rows in time and row order
// as a window's reading sorted into groups adds them up: a long window groups them as read
// instead of sorting them.
inline constexpr std::string_view kFiguresByDay =
    "FROM history_figures INDEXED BY idx_history_figures_daily\n";
inline constexpr std::string_view kFiguresByHour =
    "FROM history_figures INDEXED BY idx_history_figures_hourly\n";

}  // namespace mt::services
