#pragma once
// The statistics computed the way they were before the figures table (see the .cpp).

#include "services/database/history_queries.h"
#include "services/history/usage_statistics.h"

namespace mt::services::reference {

std::expected<DashboardStats, DatabaseError> query_usage_totals(
    Database& database, std::optional<std::int32_t> window_days);
std::expected<DayStreaks, DatabaseError> compute_streaks(Database& database);
std::expected<TodayStats, DatabaseError> query_today_stats(Database& database);
std::expected<PeriodStats, DatabaseError> query_previous_period_stats(Database& database,
                                                                      std::int32_t days);
std::expected<std::vector<HourlyActivity>, DatabaseError> query_hourly_activity(
    Database& database, std::optional<std::int32_t> days);
std::expected<std::vector<DailyActivity>, DatabaseError> query_daily_activity(
    Database& database, std::optional<std::int32_t> days);
std::expected<std::vector<AppUsage>, DatabaseError> query_top_apps(Database& database,
                                                                   std::optional<std::int32_t> days,
                                                                   std::int32_t limit);
std::expected<HistoryStats, DatabaseError> query_history_stats(Database& database);

}  // namespace mt::services::reference
