/*
 * Answers usage questions with aggregate SQL, mostly over the figures table. Each query first
 * calls for current figures and stops with that error, since its sums would otherwise rest on
 * stale rows. Time windows are bounds that SQLite computes as UTC text, with the day offsets bound
 * as parameters. The hourly and daily lists also count rows beforehand to choose which source text
 * to read from.
 */
#include "services/history/usage_statistics.h"

#include "services/database/database.h"
#include "services/database/history_figures.h"
#include "services/history/row_queries.h"
#include "services/history/statistics_window.h"

namespace mt::services {
namespace {

// The start of a window: local midnight moved by the day-offset text bound to `parameter`,
// taken back to UTC and written like the stored times, so it compares as text.
std::string window_start(std::string_view parameter) {
    // SQLite applies the modifiers from left to right, so whole days are moved in local time
    // before the step to UTC. That keeps the bound at local midnight across a clock change, where
    // taking off 24-hour steps in UTC would miss by an hour. At UTC+2 an offset of '-6 days' gives
    // 22:00 UTC on the day seven days back.
    std::string expression =
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of day', ";
    // This text becomes part of the SQL, so it must be a placeholder such as `?1`; the offset
    // itself is bound when the statement runs.
    expression += parameter;
    expression += ", 'utc')";
    // The bound has no fraction of a second, yet stored times with one compare rightly: '.' sorts
    // after '+', so a record 250 ms past midnight lies inside the window.
    return expression;
}

// (COUNT(*), words, recording seconds) of the figures the FROM and WHERE that follow select.
constexpr std::string_view kTotalsColumns =
    "SELECT COUNT(*),\n"
    "COALESCE(SUM(word_count), 0),\n"
    "COALESCE(SUM(audio_length_secs), 0.0)\n";

// The figures a day or hour grouping over the window bound to ?1 reads. A window that holds
// more than a quarter of the history reads `grouped`, in group order, which needs no sort; a
// shorter one reads the time index and sorts its rows into their groups. Both add each group's
// rows in time and row order, so the choice changes the time alone.
std::expected<std::string_view, DatabaseError> grouping_source(Database& database,
                                                               const std::string& day_offset,
                                                               std::string_view grouped) {
    auto rows = database.query_int64("SELECT COUNT(*) FROM history_figures");
    if (!rows) return std::unexpected(rows.error());
    // Integer division, so an empty table, or one of up to 3 rows, has a share of 0 and a single
    // row in the window is enough to choose `grouped`.
    const std::int64_t share = *rows / 4;
    // The inner LIMIT stops the count as soon as the answer is known. With 1000 rows the share is
    // 250: finding 251 selects `grouped`, while exactly 250 stays with the time index.
    auto in_window = database.query_int64("SELECT COUNT(*) FROM (SELECT 1 " +
                                              std::string(kFiguresInWindow) +
                                              "WHERE created_at >= " + window_start("?1") +
                                              " LIMIT ?2)",
                                          day_offset, share + 1);
    if (!in_window) return std::unexpected(in_window.error());
    // The result is a view of one of the two source texts, so the text passed as `grouped` has to
    // outlive it.
    return *in_window > share ? grouped : kFiguresInWindow;
}

// Raw sums from which the today and period figures are derived; the members are filled by
// position, in the column order of `kTotalsColumns`.
struct Totals {
    std::int64_t sessions = 0;
    std::int64_t words = 0;
    double recording_secs = 0.0;
};

// Runs a statement whose one row is (COUNT(*), words, recording seconds).
template <class... Args>
std::expected<Totals, DatabaseError> read_totals(Database& database, std::string_view sql,
                                                 const Args&... args) {
    // An aggregate without GROUP BY gives one row even when no record matches, so an empty window
    // yields zeros and not a missing row.
    return query_single_row(
        database, sql,
        [](const Statement& row) {
            return read_record(row, [](RowReader& read) {
                return Totals{read.int64(0), read.int64(1), read.real(2)};
            });
        },
        args...);
}

}  // namespace

std::expected<TodayStats, DatabaseError> query_today_stats(Database& database) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    // SQLite gives 'now' one value for the whole step, so both bounds belong to the same day even
    // if the clock passes midnight meanwhile. The '+1 day' comes before 'utc', so a local day of
    // 23 or 25 hours still ends at midnight.
    auto totals = read_totals(
        database,
        std::string(kTotalsColumns) + std::string(kFiguresInWindow) +
        "WHERE created_at >= strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of "
        "day', 'utc')\n"
        "AND created_at <  strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of "
        "day', '+1 day', 'utc')");
    if (!totals) return std::unexpected(totals.error());
    return TodayStats{totals->words, totals->sessions,
                      time_saved_minutes(totals->words, totals->recording_secs)};
}

std::expected<PeriodStats, DatabaseError> query_previous_period_stats(Database& database,
                                                                      std::int32_t days) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    const PreviousPeriod period = previous_period(days);
    std::string sql =
        std::string(kTotalsColumns) + std::string(kFiguresInWindow) +
        "WHERE created_at >= " +
        window_start("?1") +
        "\n"
        "AND created_at < ";
    // The end is either a local midnight or the present time of day, moved by `?2`. The second
    // form leaves out 'start of day', so a day still in progress is compared with an equally long
    // part of the earlier one. Both forms use `?2`, which keeps the arguments the same.
    sql += period.end_at_start_of_day
               ? window_start("?2")
               : "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', ?2, 'utc')";
    auto totals =
        read_totals(database, sql, day_offset_text(period.start_offset), period.end_offset);
    if (!totals) return std::unexpected(totals.error());
    // The average comes from the summed words and seconds, not from averages per record, so a long
    // recording weighs more than a short one.
    return PeriodStats{totals->words, totals->sessions, totals->recording_secs,
                       average_wpm(totals->words, totals->recording_secs),
                       time_saved_minutes(totals->words, totals->recording_secs)};
}

std::expected<std::vector<HourlyActivity>, DatabaseError> query_hourly_activity(
    Database& database, std::optional<std::int32_t> days) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    // The same offset text is bound to the count and to the grouped query, so the source is chosen
    // for the window that is then read. A record added between the two statements can at most make
    // the choice a slower one.
    const std::string offset = day_offset_text(hourly_day_offset(days));
    auto source = grouping_source(database, offset, kFiguresByHour);
    if (!source) return std::unexpected(source.error());
    // The NULL day of an unreadable time is filtered in the grouped result, so one bad row
    // cannot make the list fail for good.
    return database.query_records<HourlyActivity>(
        "SELECT local_day as d,\n"
        "local_hour as h,\n"
        "COALESCE(SUM(word_count), 0) as words,\n"
        "COUNT(*) as sessions,\n"
        "COALESCE(SUM(audio_length_secs), 0.0) as secs\n" +
            std::string(*source) +
            "WHERE created_at >= " +
            window_start("?1") +
            "\n"
            "GROUP BY d, h\n"
            "HAVING d IS NOT NULL\n"
            "ORDER BY d ASC, h ASC",
        [](const Statement& row) {
            // Columns are read by position, so a change to the SELECT list has to be repeated
            // here.
            return read_record(row, [](RowReader& read) {
                return HourlyActivity{read.text(0), read.int64(1), read.int64(2), read.int64(3),
                                      read.real(4)};
            });
        },
        offset);
}

std::expected<std::vector<DailyActivity>, DatabaseError> query_daily_activity(
    Database& database, std::optional<std::int32_t> days) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    const std::string offset = day_offset_text(daily_day_offset(days));
    auto source = grouping_source(database, offset, kFiguresByDay);
    if (!source) return std::unexpected(source.error());
    // Days without records give no row, so a caller that wants an unbroken range has to fill the
    // gaps. Rows with a NULL day fall into one group, which HAVING removes.
    return database.query_records<DailyActivity>(
        "SELECT local_day as d,\n"
        "COALESCE(SUM(word_count), 0) as words,\n"
        "COUNT(*) as sessions,\n"
        "COALESCE(SUM(audio_length_secs), 0.0) as secs\n" +
            std::string(*source) +
            "WHERE created_at >= " +
            window_start("?1") +
            "\n"
            "GROUP BY d\n"
            "HAVING d IS NOT NULL\n"
            "ORDER BY d ASC",
        [](const Statement& row) {
            return read_record(row, [](RowReader& read) {
                return DailyActivity{read.text(0), read.int64(1), read.int64(2), read.real(3)};
            });
        },
        offset);
}

std::expected<std::vector<AppUsage>, DatabaseError> query_top_apps(Database& database,
                                                                   std::optional<std::int32_t> days,
                                                                   std::int32_t limit) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    const auto read_usage = [](const Statement& row) {
        return read_record(row, [](RowReader& read) {
            return AppUsage{read.text(0), read.int64(1), read.int64(2)};
        });
    };
    // INDEXED BY makes SQLite use the named index or refuse the statement, so renaming or dropping
    // that index breaks this query instead of slowing it.
    const std::string columns =
        "SELECT target_app as app,\n"
        "COALESCE(SUM(word_count), 0) as words,\n"
        "COUNT(*) as sessions\n"
        "FROM history_figures INDEXED BY idx_history_figures_app\n";
    // Words are the sole sort key, so applications with equal totals have no fixed order, also at
    // the edge of the limit.
    const std::string grouping =
        "GROUP BY app\n"
        "ORDER BY words DESC\n";
    // SQLite takes a negative LIMIT as no limit; zero gives an empty list.
    const auto wide_limit = static_cast<std::int64_t>(limit);
    // Without an offset the whole history counts: the time condition is dropped and the limit
    // moves from `?2` to `?1`, because the arguments are bound in order.
    if (const auto offset = dashboard_day_offset(days)) {
        return database.query_records<AppUsage>(
            columns + "WHERE created_at >= " + window_start("?1") + " AND target_app != ''\n" +
                grouping + "LIMIT ?2",
            read_usage, day_offset_text(*offset), wide_limit);
    }
    return database.query_records<AppUsage>(
        columns + "WHERE target_app != ''\n" + grouping + "LIMIT ?1", read_usage, wide_limit);
}

std::expected<HistoryStats, DatabaseError> query_history_stats(Database& database) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    // The counts come from `transcriptions` and the sums from the figures table. The struct is
    // returned after all four statements succeed, so a caller gets an error and not half-filled
    // totals.
    HistoryStats stats;
    auto count = database.query_int64("SELECT COUNT(*) FROM transcriptions");
    if (!count) return std::unexpected(count.error());
    stats.total_count = *count;
    // SUM over no rows is NULL; COALESCE turns it into 0, so an empty history still reads as an
    // integer.
    auto duration =
        database.query_int64("SELECT COALESCE(SUM(duration_ms), 0) FROM history_figures");
    if (!duration) return std::unexpected(duration.error());
    stats.total_duration_ms = *duration;
    auto favorites =
        database.query_int64("SELECT COUNT(*) FROM transcriptions WHERE is_favorite = 1");
    if (!favorites) return std::unexpected(favorites.error());
    stats.favorites_count = *favorites;
    auto words =
        database.query_int64("SELECT COALESCE(SUM(word_count), 0) FROM history_figures");
    if (!words) return std::unexpected(words.error());
    stats.total_words = *words;
    return stats;
}

}  // namespace mt::services
