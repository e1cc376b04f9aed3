#pragma once
// The usage figures of the statistics view, the header's today figures and the history
// totals, each computed afresh by aggregate statements over the history table. Local days and
// hours are those of the computer's time zone at the moment of the query.

#include "services/database/database_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace mt::services {

class Database;

inline constexpr std::int32_t kDefaultTopAppsLimit = 5;

struct TodayStats {
    std::int64_t words = 0;
    std::int64_t sessions = 0;
    double time_saved_minutes = 0.0;
    friend bool operator==(const TodayStats&, const TodayStats&) = default;
};

struct PeriodStats {
    std::int64_t total_words = 0;
    std::int64_t total_sessions = 0;
    double total_recording_secs = 0.0;
    double average_wpm = 0.0;
    double time_saved_minutes = 0.0;
    friend bool operator==(const PeriodStats&, const PeriodStats&) = default;
};

struct HourlyActivity {
    std::string date;  // local "%Y-%m-%d"
    std::int64_t hour = 0;
    std::int64_t word_count = 0;
    std::int64_t session_count = 0;
    double recording_secs = 0.0;
    friend bool operator==(const HourlyActivity&, const HourlyActivity&) = default;
};

struct DailyActivity {
    std::string date;  // local "%Y-%m-%d"
    std::int64_t word_count = 0;
    std::int64_t session_count = 0;
    double recording_secs = 0.0;
    friend bool operator==(const DailyActivity&, const DailyActivity&) = default;
};

struct AppUsage {
    std::string app_name;
    std::int64_t word_count = 0;
    std::int64_t session_count = 0;
    friend bool operator==(const AppUsage&, const AppUsage&) = default;
};

struct HistoryStats {
    std::int64_t total_count = 0;
    std::int64_t total_words = 0;
    std::int64_t total_duration_ms = 0;
    std::int64_t favorites_count = 0;
    friend bool operator==(const HistoryStats&, const HistoryStats&) = default;
};

// Records from local midnight today up to local midnight tomorrow.
std::expected<TodayStats, DatabaseError> query_today_stats(Database& database);

// The `days` days just before the current window of as many days; one day (or less) compares
// with yesterday up to the present time of day.
std::expected<PeriodStats, DatabaseError> query_previous_period_stats(Database& database,
                                                                      std::int32_t days);

// One entry per local day and hour that has records, in time order. Records whose time cannot
// be read as a time have no local day and are left out.
std::expected<std::vector<HourlyActivity>, DatabaseError> query_hourly_activity(
    Database& database, std::optional<std::int32_t> days);

// One entry per local day that has records, in time order; unreadable times are left out.
std::expected<std::vector<DailyActivity>, DatabaseError> query_daily_activity(
    Database& database, std::optional<std::int32_t> days);

// The applications dictated into, most words first; records without an application are not
// counted and take no place in the limit.
std::expected<std::vector<AppUsage>, DatabaseError> query_top_apps(Database& database,
                                                                   std::optional<std::int32_t> days,
                                                                   std::int32_t limit);

std::expected<HistoryStats, DatabaseError> query_history_stats(Database& database);

}  // namespace mt::services
