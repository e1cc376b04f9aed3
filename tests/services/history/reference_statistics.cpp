// The statistics as they were computed before the figures table: straight from the history
// table, counting every text's words and converting every time. The side-by-side tests hold the
// figures table's answers to these, byte for byte.

#include "reference_statistics.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/history/row_queries.h"
#include "services/history/statistics_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace mt::services::reference {


namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Local midnight that began the window's first day, in UTC, in the stored time form.
constexpr std::string_view kWindowClause =
    "WHERE created_at >= strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of "
    "day', ?1, 'utc')";

// Both members are set or neither is: the clause brings the ?1 that the offset is bound to, and
// without a window the statement has no parameter at all.
struct Window {
    std::string clause;
    std::optional<std::string> offset;  // "-K days", bound to ?1
};

Window window_of(std::optional<std::int32_t> window_days) {
    if (!window_days) return {};
    // Today counts as the first day, so 7 days reach back 6 and give "-6 days". Zero and negative
    // counts are raised to 1, which means today alone.
    const std::int64_t back = std::max<std::int64_t>(*window_days, 1) - 1;
    return {std::string(kWindowClause), fmt::format("-{} days", back)};
}

// Runs a statement that must give one row and returns whatever the reader makes of it, so the same
// helper serves integers and reals. The offset is bound only if there is a window. Having no row
// counts as an error; the totals below are aggregates without grouping, which give a row even for
// an empty table.
template <class Read>
auto read_single(Database& database, const std::string& sql, const Window& window, Read&& read)
    -> decltype(read(std::declval<const Statement&>())) {
    auto statement = database.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (window.offset) {
        if (auto bound = statement->bind(1, std::string_view(*window.offset)); !bound) {
            return std::unexpected(bound.error());
        }
    }
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DatabaseError::query("Query returned no rows"));
    return read(*statement);
}

// The clause is appended directly, so the SQL passed in must end with a space.
std::expected<std::int64_t, DatabaseError> read_integer(Database& database, std::string_view sql,
                                                        const Window& window) {
    return read_single(database, std::string(sql) + window.clause, window,
                       [](const Statement& row) { return row.int64(0); });
}

// "YYYY-MM-DD" as SQLite's DATE() writes it.
std::optional<sys_days> parse_date(std::string_view text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char tail = 0;
    const std::string copy(text);
    // The extra %c catches a tail: "2024-05-07" fills three fields and passes, while "2024-5-07x",
    // also ten characters, fills four and is refused. Dates that do not exist, such as 2024-02-30,
    // are refused further down.
    if (text.size() != 10 ||
        std::sscanf(copy.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// Takes the moment from the database's clock and not the system's, so a test that pins the clock
// moves this day too. The offsets are needed because tm counts years from 1900 and months from 0.
sys_days local_today(const Database& database) {
    const std::time_t now = std::chrono::system_clock::to_time_t(database.now());
    std::tm local{};
    localtime_r(&now, &local);
    return sys_days(std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                                std::chrono::month(local.tm_mon + 1),
                                                std::chrono::day(local.tm_mday)});
}

}  // namespace

// Reads each figure with a statement of its own and gives up at the first error, so a caller never
// gets partly filled totals.
std::expected<DashboardStats, DatabaseError> query_usage_totals(
    Database& database, std::optional<std::int32_t> window_days) {
    const Window window = window_of(window_days);
    DashboardStats stats;

    auto sessions = read_integer(database, "SELECT COUNT(*) FROM transcriptions ", window);
    if (!sessions) return std::unexpected(sessions.error());
    stats.total_sessions = *sessions;

    // SUM over no rows is NULL in SQL; COALESCE turns that into 0 for an empty window.
    auto duration =
        read_integer(database, "SELECT COALESCE(SUM(duration_ms), 0) FROM transcriptions ", window);
    if (!duration) return std::unexpected(duration.error());
    stats.total_duration_ms = *duration;

    auto recording = read_single(
        database,
        "SELECT COALESCE(SUM(audio_length_secs), 0.0) FROM transcriptions " + window.clause, window,
        [](const Statement& row) { return row.real(0); });
    if (!recording) return std::unexpected(recording.error());
    stats.total_recording_secs = *recording;

    auto words = read_integer(
        database, "SELECT COALESCE(SUM(mt_word_count(text)), 0) FROM transcriptions ", window);
    if (!words) return std::unexpected(words.error());
    stats.total_words = *words;

    // Counts local days that have at least one text with words. The window clause already holds a
    // WHERE, so the word condition joins it with AND; without a window it has to start the WHERE
    // itself.
    auto active_days = read_single(
        database,
        "SELECT COUNT(DISTINCT DATE(created_at, 'localtime')) FROM transcriptions " +
            window.clause + (window.offset ? " AND" : " WHERE") + " mt_word_count(text) > 0",
        window, [](const Statement& row) { return row.int64(0); });
    if (!active_days) return std::unexpected(active_days.error());
    stats.active_days = *active_days;

    // The streaks take no window: they cover the whole history even when the other figures are
    // limited to a few days.
    auto streaks = reference::compute_streaks(database);
    if (!streaks) return std::unexpected(streaks.error());
    stats.active_days_streak = streaks->current;
    stats.best_streak = streaks->best;

    // With 300 words in 120 seconds this gives 2 minutes and 150 words a minute. The checks for
    // zero avoid a division by zero, and the saving is typing time less recording time, held at 0
    // when speaking took longer.
    const double minutes = stats.total_recording_secs / 60.0;
    const auto total_words = static_cast<double>(stats.total_words);
    stats.average_wpm = stats.total_recording_secs > 0 ? total_words / minutes : 0.0;
    stats.time_saved_minutes =
        stats.total_words > 0 ? std::max(total_words / kTypingWordsPerMinute - minutes, 0.0) : 0.0;
    return stats;
}


// Walks the distinct local days with words in ascending order and counts neighbouring ones. The
// order matters, since each day is compared only with the one before it.
std::expected<DayStreaks, DatabaseError> compute_streaks(Database& database) {
    auto statement = database.prepare(
        "SELECT DISTINCT DATE(created_at, 'localtime') as d\n"
        "FROM transcriptions\n"
        "WHERE mt_word_count(text) > 0\n"
        "ORDER BY d ASC");
    if (!statement) return std::unexpected(statement.error());

    // A failing step ends the list with the dates read so far: the streaks are a display
    // figure, not worth failing the whole dashboard for.
    std::vector<sys_days> dates;
    while (statement->step().value_or(false)) {
        auto text = statement->optional_text(0);
        // Skips a day that cannot be read or is NULL, as DATE() gives for a time it cannot parse.
        if (!text || !*text) continue;
        if (auto date = parse_date(**text)) dates.push_back(*date);
    }

    const sys_days today = local_today(database);
    std::optional<sys_days> previous;
    DayStreaks streaks;
    std::int64_t run = 0;
    for (const sys_days date : dates) {
        // Days after today are left out, so they neither lengthen a run nor become the last day
        // that the current streak is judged by.
        if (date > today) continue;
        if (!previous) {
            run = 1;
        } else if (date == *previous + days(1)) {
            ++run;
        } else if (date != *previous) {
            run = 1;
        }
        // With today the 10th and days 5, 6, 7, 9 and 10, the run goes 1, 2, 3, 1, 2, so the best
        // is 3 and the current streak 2.
        streaks.best = std::max(streaks.best, run);
        previous = date;
    }
    // A run that ended yesterday still counts, because today may yet be added to it; one that
    // ended earlier gives 0. No days at all gives 0 as well.
    streaks.current = previous && (*previous == today || *previous == today - days(1)) ? run : 0;
    return streaks;
}



namespace {


// The start of a window: local midnight moved by the day-offset text bound to `parameter`,
// taken back to UTC and written like the stored times, so it compares as text.
std::string window_start(std::string_view parameter) {
    // The parameter is the placeholder's name, such as "?1", and not its value. At 2024-05-10
    // 12:00 UTC in a UTC+3 zone, an offset of "-6 days" gives local midnight of 4 May, written as
    // 2024-05-03T21:00:00+00:00.
    std::string expression =
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of day', ";
    expression += parameter;
    expression += ", 'utc')";
    return expression;
}

// The fields stand in the order of the columns that read_totals() expects, and are filled by
// position.
struct Totals {
    std::int64_t sessions = 0;
    std::int64_t words = 0;
    double recording_secs = 0.0;
};

// Runs a statement whose one row is (COUNT(*), words, recording seconds).
template <class... Args>
std::expected<Totals, DatabaseError> read_totals(Database& database, std::string_view sql,
                                                 const Args&... args) {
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
    // The range takes in today's local midnight and stops short of tomorrow's, so a record at
    // exactly the next midnight belongs to the next day. The day is added before the change back
    // to UTC, which keeps the end at a local midnight.
    auto totals = read_totals(
        database,
        "SELECT COUNT(*),\n"
        "COALESCE(SUM(mt_word_count(text)), 0),\n"
        "COALESCE(SUM(audio_length_secs), 0.0)\n"
        "FROM transcriptions\n"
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
    // Both ends come from previous_period(): the start is always a local midnight, while the end
    // may be a midnight or a time within a day.
    const PreviousPeriod period = previous_period(days);
    std::string sql =
        "SELECT COUNT(*),\n"
        "COALESCE(SUM(mt_word_count(text)), 0),\n"
        "COALESCE(SUM(audio_length_secs), 0.0)\n"
        "FROM transcriptions\n"
        "WHERE created_at >= " +
        window_start("?1") +
        "\n"
        "AND created_at < ";
    // Without 'start of day' the offset is applied to the present local time, so the period ends
    // at the current time of day on the day it points to. Either form uses ?2, so the binding
    // below is the same for both.
    sql += period.end_at_start_of_day
               ? window_start("?2")
               : "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', ?2, 'utc')";
    auto totals =
        read_totals(database, sql, day_offset_text(period.start_offset), period.end_offset);
    if (!totals) return std::unexpected(totals.error());
    return PeriodStats{totals->words, totals->sessions, totals->recording_secs,
                       average_wpm(totals->words, totals->recording_secs),
                       time_saved_minutes(totals->words, totals->recording_secs)};
}

std::expected<std::vector<HourlyActivity>, DatabaseError> query_hourly_activity(
    Database& database, std::optional<std::int32_t> days) {
    // The NULL day of an unreadable time is filtered in the grouped result, so one bad row
    // cannot make the list fail for good.
    return database.query_records<HourlyActivity>(
        "SELECT DATE(created_at, 'localtime') as d,\n"
        "CAST(strftime('%H', created_at, 'localtime') AS INTEGER) as h,\n"
        "COALESCE(SUM(mt_word_count(text)), 0) as words,\n"
        "COUNT(*) as sessions,\n"
        "COALESCE(SUM(audio_length_secs), 0.0) as secs\n"
        "FROM transcriptions\n"
        "WHERE created_at >= " +
            window_start("?1") +
            "\n"
            "GROUP BY d, h\n"
            "HAVING d IS NOT NULL\n"
            "ORDER BY d ASC, h ASC",
        [](const Statement& row) {
            // Columns are read by position, so their order in the SELECT must match the fields
            // here. Day and hour are local: 21:30 UTC on 3 May in a UTC+3 zone counts as hour 0 of
            // 4 May.
            return read_record(row, [](RowReader& read) {
                return HourlyActivity{read.text(0), read.int64(1), read.int64(2), read.int64(3),
                                      read.real(4)};
            });
        },
        day_offset_text(hourly_day_offset(days)));
}

std::expected<std::vector<DailyActivity>, DatabaseError> query_daily_activity(
    Database& database, std::optional<std::int32_t> days) {
    // Days without records give no row, so the list may have gaps. A NULL day is dropped after
    // grouping, as in the hourly list.
    return database.query_records<DailyActivity>(
        "SELECT DATE(created_at, 'localtime') as d,\n"
        "COALESCE(SUM(mt_word_count(text)), 0) as words,\n"
        "COUNT(*) as sessions,\n"
        "COALESCE(SUM(audio_length_secs), 0.0) as secs\n"
        "FROM transcriptions\n"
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
        day_offset_text(daily_day_offset(days)));
}

std::expected<std::vector<AppUsage>, DatabaseError> query_top_apps(Database& database,
                                                                   std::optional<std::int32_t> days,
                                                                   std::int32_t limit) {
    const auto read_usage = [](const Statement& row) {
        return read_record(row, [](RowReader& read) {
            return AppUsage{read.text(0), read.int64(1), read.int64(2)};
        });
    };
    const std::string columns =
        "SELECT target_app as app,\n"
        "COALESCE(SUM(mt_word_count(text)), 0) as words,\n"
        "COUNT(*) as sessions\n"
        "FROM transcriptions\n";
    const std::string grouping =
        "GROUP BY app\n"
        "ORDER BY words DESC\n";
    const auto wide_limit = static_cast<std::int64_t>(limit);
    // With a window the offset takes ?1 and the limit ?2; without one the limit moves up to ?1.
    // The bound values must follow the same order.
    if (const auto offset = dashboard_day_offset(days)) {
        return database.query_records<AppUsage>(
            columns + "WHERE created_at >= " + window_start("?1") + " AND target_app != ''\n" +
                grouping + "LIMIT ?2",
            read_usage, day_offset_text(*offset), wide_limit);
    }
    return database.query_records<AppUsage>(
        columns + "WHERE target_app != ''\n" + grouping + "LIMIT ?1", read_usage, wide_limit);
}

// Covers the whole history without a window. The first statement that fails ends it with that
// error.
std::expected<HistoryStats, DatabaseError> query_history_stats(Database& database) {
    HistoryStats stats;
    auto count = database.query_int64("SELECT COUNT(*) FROM transcriptions");
    if (!count) return std::unexpected(count.error());
    stats.total_count = *count;
    auto duration =
        database.query_int64("SELECT COALESCE(SUM(duration_ms), 0) FROM transcriptions");
    if (!duration) return std::unexpected(duration.error());
    stats.total_duration_ms = *duration;
    auto favorites =
        database.query_int64("SELECT COUNT(*) FROM transcriptions WHERE is_favorite = 1");
    if (!favorites) return std::unexpected(favorites.error());
    stats.favorites_count = *favorites;
    auto words =
        database.query_int64("SELECT COALESCE(SUM(mt_word_count(text)), 0) FROM transcriptions");
    if (!words) return std::unexpected(words.error());
    stats.total_words = *words;
    return stats;
}

}  // namespace mt::services::reference
