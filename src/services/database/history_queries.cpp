/*
 * Answers the dashboard's questions from the history_figures table and lists or updates records in
 * transcriptions. query_usage_totals and compute_streaks first call keep_history_figures_current,
 * because the local days they count must belong to the present zone. A window becomes an SQL
 * condition plus a bound offset, which read_single uses for the queries that give one row. Streaks
 * are worked out in C++ from the sorted list of days with words.
 */
#include "services/database/history_queries.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/history_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace mt::services {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Local midnight that began the window's first day, in UTC, in the stored time form.
constexpr std::string_view kWindowClause =
    "WHERE created_at >= strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', 'localtime', 'start of "
    "day', ?1, 'utc')";

// Both members are set for a window and both are empty for the whole history. figures_of picks its
// source by `offset`, and read_single binds ?1 by it, so a clause without an offset would leave ?1
// unbound.
struct Window {
    std::string clause;
    std::optional<std::string> offset;  // "-K days", bound to ?1
};

// Today counts as the first day: 7 gives "-6 days", while 1, 0 and negative values give "-0 days",
// which is today alone.
Window window_of(std::optional<std::int32_t> window_days) {
    if (!window_days) return {};
    const std::int64_t back = std::max<std::int64_t>(*window_days, 1) - 1;
    return {std::string(kWindowClause), fmt::format("-{} days", back)};
}

// Reads the first row and no further, while the statement is still alive. The return type is that
// of `read`, which must be an expected with a DatabaseError, since failures to prepare, bind or
// step are returned through it.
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

// The figures a window selects, in the order the sums were always added up in.
std::string figures_of(const Window& window) {
    return std::string(window.offset ? kFiguresInWindow : kFiguresWhole) + window.clause;
}


// "YYYY-MM-DD" as SQLite's DATE() writes it.
std::optional<sys_days> parse_date(std::string_view text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char tail = 0;
    const std::string copy(text);
    // The copy gives sscanf the terminating zero a view may lack. Exactly three conversions means
    // that nothing followed the day: "2024-01-5x" also fills `tail`, gives four and is refused.
    if (text.size() != 10 ||
        std::sscanf(copy.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Three numbers need not make a date: "2024-02-30" gets this far and is refused here.
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// The local calendar date is held as a plain day number, so neighbouring dates differ by exactly
// one, even when a clock change makes the local day 23 or 25 hours long. tm counts years from 1900
// and months from 0, hence the two additions.
sys_days local_today(const Database& database) {
    const std::time_t now = std::chrono::system_clock::to_time_t(database.now());
    std::tm local{};
    localtime_r(&now, &local);
    return sys_days(std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                                std::chrono::month(local.tm_mon + 1),
                                                std::chrono::day(local.tm_mday)});
}

}  // namespace

std::expected<DashboardStats, DatabaseError> query_usage_totals(
    Database& database, std::optional<std::int32_t> window_days) {
    const Window window = window_of(window_days);
    DashboardStats stats;
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }

    // One pass for the four totals, in the order the sums were always added up in.
    auto totals = read_single(
        database,
        "SELECT COUNT(*), COALESCE(SUM(duration_ms), 0), COALESCE(SUM(audio_length_secs), 0.0), "
        "COALESCE(SUM(word_count), 0) " +
            figures_of(window),
        window, [&](const Statement& row) -> std::expected<void, DatabaseError> {
            // The column numbers follow the SELECT list above. One check after the four reads
            // covers them all, and an error there fails the whole query.
            RowReader read(row);
            stats.total_sessions = read.int64(0);
            stats.total_duration_ms = read.int64(1);
            stats.total_recording_secs = read.real(2);
            stats.total_words = read.int64(3);
            if (read.error()) return std::unexpected(*read.error());
            return {};
        });
    if (!totals) return std::unexpected(totals.error());

    // A count of distinct days depends on no order: the whole history reads the day index.
    const std::string days_source =
        window.offset ? figures_of(window) + " AND" : "FROM history_figures WHERE";
    // For a window the text already ends in a WHERE condition, so the word test joins it with AND;
    // for the whole history the test is the only condition.
    auto active_days = read_single(
        database,
        "SELECT COUNT(DISTINCT local_day) " + days_source + " word_count > 0",
        window, [](const Statement& row) { return row.int64(0); });
    if (!active_days) return std::unexpected(active_days.error());
    stats.active_days = *active_days;

    // Takes no window, so a dashboard of 7 days can still show a streak of 30.
    auto streaks = compute_streaks(database);
    if (!streaks) return std::unexpected(streaks.error());
    stats.active_days_streak = streaks->current;
    stats.best_streak = streaks->best;

    // 3000 words in 1200 seconds are 20 minutes, so 150 words a minute; typing them would take
    // 3000 / 40 = 75 minutes, which saves 55. Without recorded time the average is 0 instead of a
    // division by zero. Speech slower than typing, such as 100 words in 5 minutes (2.5 - 5), saves
    // 0 and not a negative time.
    const double minutes = stats.total_recording_secs / 60.0;
    const auto total_words = static_cast<double>(stats.total_words);
    stats.average_wpm = stats.total_recording_secs > 0 ? total_words / minutes : 0.0;
    stats.time_saved_minutes =
        stats.total_words > 0 ? std::max(total_words / kTypingWordsPerMinute - minutes, 0.0) : 0.0;
    return stats;
}

std::expected<std::vector<TranscriptionRecord>, DatabaseError> list_recent_transcriptions(
    Database& database, std::int32_t limit) {
    auto statement = query_recent_transcriptions(database, limit);
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<TranscriptionRecord>(*statement, map_transcription_row);
}

std::expected<Statement, DatabaseError> query_recent_transcriptions(Database& database,
                                                                    std::int32_t limit) {
    // SQLite reads a negative LIMIT as no limit, so the value is passed on unchecked. The column
    // list must stay the one map_transcription_row reads.
    return database.query(std::string(kTranscriptionColumns) +
                              "FROM transcriptions\n"
                              "ORDER BY created_at DESC\n"
                              "LIMIT ?1",
                          static_cast<std::int64_t>(limit));
}

// Walks the days in ascending order, counting the length of the run that ends at each. With the
// 1st, 2nd, 3rd and 5th, `run` goes 1, 2, 3, 1 and the best is 3. On the 6th the current streak is
// 1, as the 5th was yesterday; on the 7th it is 0.
std::expected<DayStreaks, DatabaseError> compute_streaks(Database& database) {
    if (auto current = keep_history_figures_current(database); !current) {
        return std::unexpected(current.error());
    }
    auto statement = database.prepare(
        "SELECT DISTINCT local_day as d\n"
        "FROM history_figures\n"
        "WHERE word_count > 0\n"
        "ORDER BY d ASC");
    if (!statement) return std::unexpected(statement.error());

    // A failing step ends the list with the dates read so far: the streaks are a display
    // figure, not worth failing the whole dashboard for.
    std::vector<sys_days> dates;
    while (statement->step().value_or(false)) {
        auto text = statement->optional_text(0);
        if (!text || !*text) continue;
        if (auto date = parse_date(**text)) dates.push_back(*date);
    }

    const sys_days today = local_today(database);
    std::optional<sys_days> previous;
    DayStreaks streaks;
    std::int64_t run = 0;
    for (const sys_days date : dates) {
        // Skipped before `previous` is touched, so a future date neither extends nor breaks the
        // run.
        if (date > today) continue;
        if (!previous) {
            run = 1;
        } else if (date == *previous + days(1)) {
            // A date equal to the previous one matches neither this branch nor the next and leaves
            // the run as it is.
            ++run;
        } else if (date != *previous) {
            run = 1;
        }
        streaks.best = std::max(streaks.best, run);
        previous = date;
    }
    // `run` now belongs to the last day accepted. Without any day `previous` is empty and the
    // current streak is 0.
    streaks.current = previous && (*previous == today || *previous == today - days(1)) ? run : 0;
    return streaks;
}

std::expected<std::int64_t, DatabaseError> update_transcription_target_app(
    Database& database, std::string_view record_id, std::string_view app_name) {
    // Arguments are bound by number, not by their place in the SQL: the id is ?1 although ?2
    // appears first. An unknown id changes 0 rows and is not an error.
    return database.execute("UPDATE transcriptions SET target_app = ?2 WHERE id = ?1", record_id,
                            app_name);
}

}  // namespace mt::services
