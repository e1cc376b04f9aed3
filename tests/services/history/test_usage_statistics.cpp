/*
 * Checks the usage figures: words, sessions, speed, time saved, activity by hour and day, top apps
 * and streaks. The first tests cover the plain arithmetic for windows and speed without a
 * database. The rest store records through `add` at chosen local times and compare each query with
 * totals worked out by hand. They depend on the pinned clock and on a local zone three hours ahead
 * of UTC, since most cases sit right at a local midnight or at the present time of day.
 */
#include "history_test_database.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/database/time_text.h"
#include "services/history/statistics_json.h"
#include "services/history/statistics_window.h"
#include "services/history/transcription_history.h"
#include "services/history/usage_statistics.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Zero gives an empty text; 3 gives "word word word", with no space at either end.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i == 0 ? "word" : " word";
    return text;
}

// The stored UTC text of a local time in the test's zone (UTC+3).
std::string local(std::string_view text) {
    // Reads the text as if it were UTC and then takes off the zone's three hours: local
    // 2024-03-15T00:00:00 is stored as 21:00 on the 14th. Grouping by the UTC day would therefore
    // put early local hours on the wrong day.
    return format_utc_time(testing::utc(text) - std::chrono::hours(3));
}

// Queries run at 10:00 local time on Friday 2024-03-15.
class Statistics : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::pin_clock(testing::utc("2024-03-15T07:00:00"));
        database = testing::open_test_database(folder.path());
    }

    // The time is stored as given, so a test can also pass text that is no time at all.
    void add(std::string created_at, int word_count, double seconds = 0.0, std::string app = {}) {
        auto record = testing::make_record(fmt::format("r{}", next_id++), words(word_count),
                                           std::move(created_at), seconds, std::move(app));
        ASSERT_TRUE(upsert_transcription(*database, record).has_value());
    }

    // Declared ahead of `database` so that it is destroyed after it.
    testing::TestFolder folder;
    std::shared_ptr<Database> database;
    // Gives each record its own id. A repeated id would make the upsert overwrite an earlier row
    // instead of adding one.
    int next_id = 0;
};

TEST(StatisticsWindow, DayOffsets) {
    // With no day count the three differ: the dashboard has no start, the daily chart goes back
    // 364 days, and the hourly chart shows today.
    EXPECT_EQ(dashboard_day_offset(std::nullopt), std::nullopt);
    EXPECT_EQ(daily_day_offset(std::nullopt), 364);
    EXPECT_EQ(hourly_day_offset(std::nullopt), 0);
    for (std::int32_t days : {-5, 0, 1}) {
        EXPECT_EQ(dashboard_day_offset(days), 0);
        EXPECT_EQ(hourly_day_offset(days), 0);
        EXPECT_EQ(daily_day_offset(days), 0);
    }
    // Today is one of the days, so a window of 7 starts 6 days back.
    EXPECT_EQ(dashboard_day_offset(7), 6);
    EXPECT_EQ(daily_day_offset(36500), 36499);
    EXPECT_EQ(day_offset_text(6), "-6 days");

    // For a single day the earlier period is yesterday up to the present time of day, so a part of
    // today is compared with an equal part of yesterday.
    const auto one = previous_period(1);
    EXPECT_EQ(one.start_offset, 1);
    EXPECT_EQ(one.end_offset, "-1 days");
    EXPECT_FALSE(one.end_at_start_of_day);
    EXPECT_EQ(previous_period(-4).start_offset, 1);
    // The current week covers offsets 6 to 0, so the one before it starts at 13 and ends where day
    // 6 begins.
    const auto week = previous_period(7);
    EXPECT_EQ(week.start_offset, 13);
    EXPECT_EQ(week.end_offset, "-6 days");
    EXPECT_TRUE(week.end_at_start_of_day);
    // Twice the largest 32-bit value less one, so the offset has to be computed in 64 bits.
    EXPECT_EQ(previous_period(std::numeric_limits<std::int32_t>::max()).start_offset, 4294967293);
}

TEST(StatisticsWindow, SpeedAndTimeSaved) {
    EXPECT_EQ(average_wpm(600, 240.0), 150.0);
    // Typing is taken as 40 words a minute: 600 words are 15 minutes, less 4 minutes of recording.
    EXPECT_EQ(time_saved_minutes(600, 240.0), 11.0);
    EXPECT_THAT(average_wpm(100, 180.0), DoubleNear(33.3333333, 1e-6));
    // Typing would take 2.5 minutes against 3 recorded; the loss is held at zero.
    EXPECT_EQ(time_saved_minutes(100, 180.0), 0.0);
    // No recorded time gives a speed of 0 instead of a division by zero, while the time saved
    // still counts the typing: 80 / 40 = 2.
    EXPECT_EQ(average_wpm(80, 0.0), 0.0);
    EXPECT_EQ(time_saved_minutes(80, 0.0), 2.0);
    EXPECT_EQ(time_saved_minutes(0, 0.0), 0.0);
}

TEST_F(Statistics, EmptyHistory) {
    // The results are compared whole, so a query that fails on an empty table does not pass for
    // zeros.
    EXPECT_EQ(query_today_stats(*database), TodayStats{});
    EXPECT_EQ(query_usage_totals(*database, std::nullopt), DashboardStats{});
    EXPECT_EQ(query_previous_period_stats(*database, 7), PeriodStats{});
    EXPECT_THAT(query_hourly_activity(*database, std::nullopt).value(), IsEmpty());
    EXPECT_THAT(query_daily_activity(*database, std::nullopt).value(), IsEmpty());
    EXPECT_THAT(query_top_apps(*database, std::nullopt, 5).value(), IsEmpty());
    EXPECT_EQ(query_history_stats(*database), HistoryStats{});
    std::string out;
    write_today_stats_json(out, {});
    EXPECT_EQ(out, "{\"words\":0,\"sessions\":0,\"time_saved_minutes\":0.0}");
}

TEST_F(Statistics, TodayFiguresAndSpeed) {
    add(local("2024-03-15T09:00:00"), 600, 240.0);
    add(local("2024-03-15T00:00:00"), 0, 30.0);   // local midnight: today, no words
    add(local("2024-03-14T23:59:59"), 50, 10.0);  // yesterday
    add(local("2024-03-16T00:00:00"), 70, 10.0);  // tomorrow
    const auto today = query_today_stats(*database).value();
    EXPECT_EQ(today.words, 600);
    EXPECT_EQ(today.sessions, 2);
    // The session without words still counts its 30 seconds, so 270 seconds of recording come off
    // the 15 minutes.
    EXPECT_EQ(today.time_saved_minutes, 15.0 - 270.0 / 60.0);

    // Unlike today's figures, this window has a start but no end, so tomorrow's 70 words are
    // included: 600 + 0 + 70.
    const auto dashboard = query_usage_totals(*database, 1).value();
    EXPECT_EQ(dashboard.total_words, 670);
    EXPECT_EQ(dashboard.total_sessions, 3);
    EXPECT_EQ(dashboard.active_days, 2);
    std::string out;
    write_dashboard_stats_json(out, dashboard);
    EXPECT_EQ(out,
              "{\"total_words\":670,\"total_duration_ms\":3600,\"total_recording_secs\":280.0,"
              "\"average_wpm\":143.57142857142856,\"time_saved_minutes\":12.083333333333332,"
              "\"active_days_streak\":2,\"best_streak\":2,\"active_days\":2,"
              "\"total_sessions\":3}");
}

TEST_F(Statistics, WindowsFutureAndUnreadableRows) {
    add(local("2024-03-15T09:15:00"), 10, 5.0, "WINWORD");
    add(local("2024-03-15T09:45:00"), 1, 1.0, "WINWORD");
    add(local("2024-03-14T23:59:00"), 5, 2.0, "OUTLOOK");
    add(local("2024-03-09T00:01:00"), 3, 1.0, "");
    add(local("2024-03-08T12:00:00"), 2, 1.0, "OUTLOOK");
    add(local("2024-03-16T08:00:00"), 6, 1.0, "EXCEL");  // the clock was set back
    add("garbage time", 4, 1.0, "");                     // sorts after every window start

    EXPECT_EQ(query_today_stats(*database)->words, 11);
    // 11 words from today, 6 from the future row and 4 from the unreadable one, whose text
    // compares greater than the window's start.
    EXPECT_EQ(query_usage_totals(*database, 1)->total_words, 21);
    EXPECT_EQ(query_usage_totals(*database, 7)->total_words, 29);
    EXPECT_EQ(query_usage_totals(*database, std::nullopt)->total_words, 31);
    // The 9th, 14th, 15th and 16th; the unreadable time adds words but no day.
    EXPECT_EQ(query_usage_totals(*database, 7)->active_days, 4);

    // 09:15 and 09:45 share the hour 9. The unreadable row has no hour to go under and is left
    // out.
    EXPECT_THAT(query_hourly_activity(*database, std::nullopt).value(),
                ElementsAre(HourlyActivity{"2024-03-15", 9, 11, 2, 6.0},
                            HourlyActivity{"2024-03-16", 8, 6, 1, 1.0}));
    EXPECT_THAT(query_hourly_activity(*database, 2).value().front(),
                (HourlyActivity{"2024-03-14", 23, 5, 1, 2.0}));
    EXPECT_THAT(
        query_daily_activity(*database, 7).value(),
        ElementsAre(DailyActivity{"2024-03-09", 3, 1, 1.0}, DailyActivity{"2024-03-14", 5, 1, 2.0},
                    DailyActivity{"2024-03-15", 11, 2, 6.0},
                    DailyActivity{"2024-03-16", 6, 1, 1.0}));
    // The 8th joins the four days above.
    EXPECT_EQ(query_daily_activity(*database, std::nullopt)->size(), 5u);
    EXPECT_EQ(query_daily_activity(*database, 0)->size(), 2u);

    // Rows with an empty app are left out, and the order is by words.
    EXPECT_THAT(query_top_apps(*database, std::nullopt, 5).value(),
                ElementsAre(AppUsage{"WINWORD", 11, 2}, AppUsage{"OUTLOOK", 7, 2},
                            AppUsage{"EXCEL", 6, 1}));
    // Losing the 8th takes 2 words from OUTLOOK, which drops it behind EXCEL.
    EXPECT_THAT(query_top_apps(*database, 7, 5).value(),
                ElementsAre(AppUsage{"WINWORD", 11, 2}, AppUsage{"EXCEL", 6, 1},
                            AppUsage{"OUTLOOK", 5, 1}));
    EXPECT_THAT(query_top_apps(*database, 1, 1).value(), ElementsAre(AppUsage{"WINWORD", 11, 2}));

    // The 14th and 15th form the current run, and the 8th and 9th one just as long. Counting the
    // future 16th would have made the best 3.
    const auto streaks = compute_streaks(*database).value();
    EXPECT_EQ(streaks.current, 2);
    EXPECT_EQ(streaks.best, 2);
}

TEST_F(Statistics, PreviousPeriod) {
    // The word counts are powers of two, so a wrong total shows which rows were wrongly counted or
    // missed.
    add(local("2024-03-14T00:00:00"), 1, 60.0);  // yesterday, before 10:00
    add(local("2024-03-14T09:59:59"), 2, 60.0);
    add(local("2024-03-14T10:00:00"), 4);  // yesterday at the present time of day
    add(local("2024-03-13T23:59:59"), 8);
    add(local("2024-03-15T08:00:00"), 16);  // today
    for (std::int32_t days : {1, 0, -3}) {
        const auto period = query_previous_period_stats(*database, days).value();
        // Only the rows before 10:00 yesterday count, 1 + 2; the one at exactly 10:00:00 is
        // already outside. Zero and negative day counts behave like 1.
        EXPECT_EQ(period.total_words, 3) << days;
        EXPECT_EQ(period.total_sessions, 2);
        EXPECT_EQ(period.total_recording_secs, 120.0);
        EXPECT_EQ(period.average_wpm, 1.5);
    }

    add(local("2024-03-02T00:00:00"), 32);   // 13 days ago: the first day of the period
    add(local("2024-03-08T23:59:59"), 64);   // the last moment of it
    add(local("2024-03-09T00:00:00"), 128);  // the first day of the current window
    add(local("2024-03-01T23:59:59"), 256);
    const auto week = query_previous_period_stats(*database, 7).value();
    // 32 + 64: both edge moments are inside, while the rows one second before the start and at the
    // end are not.
    EXPECT_EQ(week.total_words, 96);
    EXPECT_EQ(week.total_sessions, 2);
    EXPECT_EQ(week.time_saved_minutes, 96.0 / 40.0);
}

TEST_F(Statistics, HistoryTotals) {
    add(local("2024-03-15T09:00:00"), 3);
    add(local("2024-03-15T09:10:00"), 4);
    // The first record added has the id r0.
    database->execute("UPDATE transcriptions SET is_favorite = 1 WHERE id = 'r0'").value();
    EXPECT_EQ(query_history_stats(*database), (HistoryStats{2, 7, 2400, 1}));
}

}  // namespace
}  // namespace mt::services
