// The statistics read the figures table. Over randomised histories (edits, re-saves, deletes,
// favourites, empty days, times beside local midnight, equal times, unreadable times, rows
// written by plain SQL, zones with daylight saving and odd offsets, a change of zone) every
// figure must be byte for byte what the old computation over the history table gives.

#include "history_test_database.h"
#include "reference_statistics.h"
#include "services/database/database.h"
#include "services/database/history_queries.h"
#include "services/database/time_text.h"
#include "services/history/statistics_json.h"
#include "services/history/transcription_history.h"
#include "services/history/usage_statistics.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::services {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Words joined by the kinds of blank the count must see: spaces, tabs, line breaks, no-break
// and em spaces; some texts are empty or only blanks.
std::string random_text(std::mt19937& random) {
    static const char* const kPieces[] = {"word", "aorta", "ünïcode", "x", "3.5mg", "don't"};
    static const char* const kBlanks[] = {" ", "  ", "\t", "\n", "\u00a0", "\u2003", " \r\n"};
    const int count = static_cast<int>(random() % 7);
    std::string text = random() % 4 == 0 ? kBlanks[random() % std::size(kBlanks)] : "";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += kBlanks[random() % std::size(kBlanks)];
        text += kPieces[random() % std::size(kPieces)];
    }
    return text;
}

// Every figure the statistics and history commands answer, as their replies write them, by
// the current functions (`Now`) or the old ones.
template <bool Now>
std::string all_figures(Database& database) {
    namespace old = reference;
    std::string out;
    const auto add = [&](const auto& result, auto write) {
        EXPECT_TRUE(result.has_value()) << result.error().text();
        if (result) write(out, *result);
        out += '\n';
    };
    add(Now ? query_today_stats(database) : old::query_today_stats(database),
        write_today_stats_json);
    for (std::optional<std::int32_t> days : {std::optional<std::int32_t>{}, {1}, {7}, {30}}) {
        add(Now ? query_usage_totals(database, days) : old::query_usage_totals(database, days),
            write_dashboard_stats_json);
        add(Now ? query_hourly_activity(database, days)
                : old::query_hourly_activity(database, days),
            serialize_hourly_activity);
        add(Now ? query_daily_activity(database, days) : old::query_daily_activity(database, days),
            serialize_daily_activity);
        add(Now ? query_top_apps(database, days, 3) : old::query_top_apps(database, days, 3),
            serialize_app_usage);
    }
    for (std::int32_t days : {1, 7, 30}) {
        add(Now ? query_previous_period_stats(database, days)
                : old::query_previous_period_stats(database, days),
            write_period_stats_json);
    }
    add(Now ? query_history_stats(database) : old::query_history_stats(database),
        write_history_stats_json);
    return out;
}

void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

class HistoryFigures : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        testing::pin_clock(now);
        database = testing::open_test_database(folder.path());
        use_zone(GetParam());
    }
    void TearDown() override { use_zone(testing::kTestTimeZone); }

    // One random change to the history, through the program's writes or, now and then, plain
    // SQL as another program would write.
    void change(std::mt19937& random, std::vector<std::string>& ids, const std::string& prefix) {
        static const char* const kApps[] = {"", "WINWORD", "chrome", "EPIC"};
        const unsigned action = random() % 12;
        if (action < 6 || ids.empty()) {
            // Some days stay empty; times gather around local midnight, some repeat.
            const auto day = static_cast<int>(random() % 70) * 2;
            auto created = format_utc_time(now - hours(24 * day) - minutes(random() % 180) +
                                           minutes(random() % 120));
            if (action == 0 && !ids.empty()) created = last_time;
            if (action == 1 && random() % 8 == 0) created = "not a time";
            last_time = created;
            auto record = testing::make_record(
                fmt::format("{}-{}", prefix, next_id++), random_text(random), created,
                static_cast<double>(random() % 97) / 7.0, kApps[random() % std::size(kApps)]);
            ASSERT_TRUE(upsert_transcription(*database, record).has_value());
            ids.push_back(record.id);
            return;
        }
        const std::size_t pick = random() % ids.size();
        const std::string id = ids[pick];
        if (action == 6) {
            ASSERT_TRUE(update_transcription_text(*database, id, random_text(random)));
        } else if (action == 7) {
            // A re-save of an existing record through the insert's conflict path.
            auto record = testing::make_record(id, random_text(random),
                                               format_utc_time(now - hours(random() % 900)), 0.1);
            ASSERT_TRUE(upsert_transcription(*database, record).has_value());
        } else if (action == 8) {
            auto toggled = toggle_favorite(*database, id);
            ASSERT_TRUE(toggled.has_value()) << id << ": " << toggled.error().text();
        } else if (action == 9) {
            ASSERT_TRUE(delete_transcription(*database, id).has_value());
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(pick));
        } else if (action == 10) {
            ASSERT_TRUE(delete_multiple_transcriptions(*database, {id, ids.front()}));
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(pick));
            if (pick != 0 && !ids.empty()) ids.erase(ids.begin());
        } else {
            ASSERT_TRUE(database->execute(
                "UPDATE transcriptions SET audio_length_secs = audio_length_secs * 1.1, "
                "target_app = 'raw', duration_ms = duration_ms + 7 WHERE id = ?1",
                id));
        }
    }

    const std::chrono::system_clock::time_point now = testing::utc("2024-03-31T00:30:00");
    std::string last_time;
    int next_id = 0;
    testing::TestFolder folder;
    std::shared_ptr<Database> database;
};

TEST_P(HistoryFigures, MatchTheHistoryTableOverRandomHistories) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::string> ids;
        for (int step = 0; step < 250; ++step) change(random, ids, fmt::format("s{}", seed));
        EXPECT_EQ(all_figures<true>(*database), all_figures<false>(*database)) << "seed " << seed;
    }
}

TEST_P(HistoryFigures, FollowAChangeOfZone) {
    std::mt19937 random(11);
    std::vector<std::string> ids;
    for (int step = 0; step < 150; ++step) change(random, ids, "before");
    ASSERT_EQ(all_figures<true>(*database), all_figures<false>(*database));

    // Rows written after the move and the days of those before it, all in the new zone.
    use_zone("America/Sao_Paulo");
    for (int step = 0; step < 50; ++step) change(random, ids, "after");
    EXPECT_EQ(all_figures<true>(*database), all_figures<false>(*database));
    use_zone("Asia/Kathmandu");
    EXPECT_EQ(all_figures<true>(*database), all_figures<false>(*database));
}

INSTANTIATE_TEST_SUITE_P(Zones, HistoryFigures,
                         ::testing::Values("MTT-3", "UTC0", "America/Sao_Paulo",
                                           "Australia/Lord_Howe", "Asia/Kathmandu",
                                           "Europe/Berlin"),
                         [](const ::testing::TestParamInfo<const char*>& zone) {
                             std::string name = zone.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace mt::services
