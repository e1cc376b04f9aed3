#pragma once
// The JSON replies of the statistics commands: compact objects with the keys in field order.

#include "services/database/history_queries.h"
#include "services/history/usage_statistics.h"

#include <string>
#include <vector>

namespace mt::services {

void write_today_stats_json(std::string& out, const TodayStats& stats);
void write_dashboard_stats_json(std::string& out, const DashboardStats& stats);
void write_period_stats_json(std::string& out, const PeriodStats& stats);
void serialize_hourly_activity(std::string& out, const std::vector<HourlyActivity>& entries);
void serialize_daily_activity(std::string& out, const std::vector<DailyActivity>& entries);
void serialize_app_usage(std::string& out, const std::vector<AppUsage>& entries);
void write_history_stats_json(std::string& out, const HistoryStats& stats);

}  // namespace mt::services
