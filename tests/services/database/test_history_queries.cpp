/*
 * Checks usage totals, day streaks and the recent list against a clock that does not move. SetUp
 * fixes the time zone, pins 11 March 2025, 10:00 local time, and only then opens the database
 * through the pinned-clock VFS. The same moment goes to SQLite and, through now_, to the Database,
 * so both agree on which day is today. Tests give local times, which record stores as UTC text,
 * and the queries must turn them back into local days.
 */
#include "database_test_support.h"
#include "services/database/history_queries.h"
#include "services/database/time_text.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using testing::local_time;

// Five hours behind UTC all year, so local midnight is 05:00 UTC.
constexpr const char* kZone = "EST5";

// DatabaseTest opens its file by plain path and so with the real clock; this fixture opens its own
// database by URI instead.
class HistoryQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        // Copied into a string, because the setenv below may invalidate what getenv returned. An
        // unset TZ is remembered as such, so TearDown can unset it again.
        saved_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", kZone, 1);
        tzset();
        // local_time reads the current zone, so TZ has to be set before this. The pin must come
        // before the open, which can only find the VFS once it is registered.
        pin(local_time(2025, 3, 11, 10, 0));
        auto opened = open_database_file(testing::pinned_clock_uri(folder_.path() / "h.db"), false);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        database_ = std::move(*opened);
        // The function reads now_ at each call, so a later pin moves this clock as well. It holds
        // a pointer to the fixture, which therefore has to outlive its use.
        database_->set_clock([this] { return now_; });
    }
    void TearDown() override {
        // Closed first, while the fixture its clock refers to is whole and the zone is still the
        // test's.
        database_.reset();
        if (saved_zone_) {
            setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Sets both clocks together; moving only one would let the database and SQLite disagree about
    // today.
    void pin(std::chrono::system_clock::time_point moment) {
        now_ = moment;
        testing::pin_sqlite_clock(moment);
    }
    void record(std::chrono::system_clock::time_point at, const std::string& text,
                std::int64_t duration_ms = 1000, double seconds = 1.0) {
        // Counts on across tests, so ids never repeat within a run.
        static int counter = 0;
        auto statement = database_->query(
            "INSERT INTO transcriptions (id, text, source, duration_ms, audio_length_secs, "
            "created_at, updated_at) VALUES (?1, ?2, 'live', ?3, ?4, ?5, ?5)",
            "r" + std::to_string(++counter), text, duration_ms, seconds, format_utc_time(at));
        ASSERT_TRUE(statement.has_value());
        ASSERT_TRUE(statement->run().has_value());
    }
    // Noon is 17:00 UTC in this zone, so the local and the UTC date are the same and the day is
    // not in doubt.
    void words_on(int day, int month = 3) {
        record(local_time(2025, month, day, 12, 0), "some words");
    }
    // No value for days means the whole history. A failure is recorded and then reads as all
    // zeros.
    DashboardStats totals(std::optional<std::int32_t> days) {
        auto stats = query_usage_totals(*database_, days);
        EXPECT_TRUE(stats.has_value()) << stats.error().text();
        return stats.value_or(DashboardStats{});
    }
    DayStreaks streaks() { return compute_streaks(*database_).value(); }

    // Declared before database_, so it is destroyed after it and the folder goes last.
    testing::TempFolder folder_;
    std::shared_ptr<Database> database_;
    std::chrono::system_clock::time_point now_;
    std::optional<std::string> saved_zone_;
};

TEST_F(HistoryQueries, EmptyHistoryIsAllZero) {
    EXPECT_EQ(totals(std::nullopt), DashboardStats{});
    EXPECT_EQ(totals(7), DashboardStats{});
    EXPECT_EQ(streaks(), DayStreaks{});
}

TEST_F(HistoryQueries, WindowsStartAtLocalMidnight) {
    record(local_time(2025, 3, 11, 0, 0), "three words here", 3000, 30.0);  // today's first moment
    record(local_time(2025, 3, 11, 9, 0), "", 500, 5.0);                    // no words
    record(local_time(2025, 3, 10, 23, 59), "late yesterday", 2000, 20.0);  // UTC date is today's
    record(local_time(2025, 3, 5, 0, 0), "six days back", 1000, 10.0);
    record(local_time(2025, 3, 4, 23, 59), "seven days back", 1000, 10.0);

    struct Case {
        std::optional<std::int32_t> days;
        std::int64_t sessions;
        std::int64_t words;
        std::int64_t active_days;
    };
    // The rows hold 3, 0, 2, 3 and 3 words. The row without words counts as a session but makes no
    // day active. A window of 7 days reaches back to the 5th at 00:00, which takes in four
    // sessions and 8 words; 8 days add the row of the 4th. Windows of 0 and -4 days act like 1.
    const Case cases[] = {
        {std::nullopt, 5, 11, 4},
        {0, 2, 3, 1},
        {1, 2, 3, 1},
        {-4, 2, 3, 1},
        {2, 3, 5, 2},
        {7, 4, 8, 3},
        {8, 5, 11, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days ? std::to_string(*c.days) : "all");
        const DashboardStats stats = totals(c.days);
        EXPECT_EQ(stats.total_sessions, c.sessions);
        EXPECT_EQ(stats.total_words, c.words);
        EXPECT_EQ(stats.active_days, c.active_days);
    }
    const DashboardStats today = totals(1);
    // Both of today's rows add up, the one without words included: 3000 + 500 ms and 30 + 5 s.
    EXPECT_EQ(today.total_duration_ms, 3500);
    EXPECT_DOUBLE_EQ(today.total_recording_secs, 35.0);
    EXPECT_DOUBLE_EQ(today.average_wpm, 3 / (35.0 / 60));
    EXPECT_DOUBLE_EQ(today.time_saved_minutes, 0.0);  // 3 words typed take less than 35 s
}

TEST_F(HistoryQueries, DerivedFiguresNeverGoNegativeOrDivideByZero) {
    struct Case {
        int words;
        double seconds;
        double wpm;
        double saved;
    };
    // The saved minutes follow from typing at 40 words a minute: 120 words take 3 minutes, less 1
    // minute of recording leaves 2. In the third case 1 minute of typing less 2 of recording would
    // be -1, which is held at 0. With no recording time the speed is 0, not a division by zero.
    const Case cases[] = {
        {120, 0.0, 0.0, 3.0},
        {120, 60.0, 120.0, 2.0},
        {40, 120.0, 20.0, 0.0},
        {0, 60.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        ASSERT_TRUE(database_->execute("DELETE FROM transcriptions").has_value());
        std::string text;
        for (int i = 0; i < c.words; ++i) text += "word ";
        record(local_time(2025, 3, 11, 8, 0), text, 0, c.seconds);
        const DashboardStats stats = totals(std::nullopt);
        EXPECT_DOUBLE_EQ(stats.average_wpm, c.wpm);
        EXPECT_DOUBLE_EQ(stats.time_saved_minutes, c.saved);
    }
}

TEST_F(HistoryQueries, StreaksOverLocalDays) {
    struct Case {
        const char* name;
        std::vector<int> march_days;  // days with words; today is the 11th
        DayStreaks expected;
    };
    // Expected values are the current streak, then the best one. A current streak may end
    // yesterday, so days 6 to 10 still give 5, while days 1 to 9 give 0 with a best of 9. Days
    // after the 11th extend neither figure.
    const Case cases[] = {
        {"today and the four days before", {7, 8, 9, 10, 11}, {5, 5}},
        {"five days ending yesterday", {6, 7, 8, 9, 10}, {5, 5}},
        {"nothing today or yesterday", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 9}},
        {"a gap, then a new run", {1, 2, 3, 10, 11}, {2, 3}},
        {"a row after today changes nothing", {10, 11, 12, 13, 20}, {2, 2}},
        {"several rows on one day count once", {11, 11, 11}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(database_->execute("DELETE FROM transcriptions").has_value());
        for (int day : c.march_days) words_on(day);
        // Were it counted, this row would join the 9th to the 10th and 11th in the gap case and
        // make the current streak 3, not 2.
        record(local_time(2025, 3, 9, 12, 0), "");  // no words: not an active day
        EXPECT_EQ(streaks(), c.expected);
    }
}

// The window has a start but no end, so the row of the 14th adds a session and an active day. The
// streaks stop at today and see only the 11th.
TEST_F(HistoryQueries, FutureRowsCountInTheWindowButNotTheStreaks) {
    words_on(11);
    words_on(14);
    const DashboardStats stats = totals(1);
    EXPECT_EQ(stats.total_sessions, 2);
    EXPECT_EQ(stats.active_days, 2);
    EXPECT_EQ(stats.active_days_streak, 1);
    EXPECT_EQ(stats.best_streak, 1);
}

// The bad row has words but no day that can be read, so it adds nothing to the streaks or the
// active days. The row of the 10th still gives a current streak of 1, since it is yesterday.
TEST_F(HistoryQueries, StreaksSkipUnreadableDates) {
    words_on(10);
    ASSERT_TRUE(database_
                    ->execute("INSERT INTO transcriptions (id, text, source, duration_ms, "
                              "audio_length_secs, created_at, updated_at) VALUES "
                              "('bad', 'some words', 'live', 0, 0, 'not a time', 'u')")
                    .has_value());
    EXPECT_EQ(streaks(), (DayStreaks{1, 1}));
    EXPECT_EQ(totals(std::nullopt).active_days, 1);
}

TEST_F(HistoryQueries, RecentRecordsNewestFirst) {
    // Stored out of order, so neither the order of insertion nor its reverse would pass for newest
    // first.
    words_on(9);
    words_on(11);
    words_on(10);
    auto newest = list_recent_transcriptions(*database_, 1);
    ASSERT_TRUE(newest.has_value()) << newest.error().text();
    ASSERT_EQ(newest->size(), 1u);
    EXPECT_EQ(newest->at(0).created_at, format_utc_time(local_time(2025, 3, 11, 12, 0)));
    // A negative limit means no limit, and 0 returns no rows.
    EXPECT_EQ(list_recent_transcriptions(*database_, -1)->size(), 3u);
    EXPECT_TRUE(list_recent_transcriptions(*database_, 0)->empty());
}

TEST_F(HistoryQueries, FailingStatementIsAQueryError) {
    // Renaming a table away makes the next query that names it fail. Totals and streaks both need
    // history_figures; the recent list needs transcriptions, which is renamed further down.
    ASSERT_TRUE(database_->execute("ALTER TABLE history_figures RENAME TO figures_old").has_value());
    auto stats = query_usage_totals(*database_, 1);
    ASSERT_FALSE(stats.has_value());
    // The part after the prefix is SQLite's own message, passed on unchanged.
    EXPECT_EQ(stats.error().text(), "Query error: no such table: history_figures");
    EXPECT_FALSE(compute_streaks(*database_).has_value());
    ASSERT_TRUE(database_->execute("ALTER TABLE transcriptions RENAME TO history_old").has_value());
    EXPECT_FALSE(list_recent_transcriptions(*database_, 5).has_value());
}

}  // namespace
}  // namespace mt::services
