#include "commands/statistics_bodies.h"

#include "services/history/statistics_json.h"
#include "services/history/usage_statistics.h"

namespace mt::commands {

BodyReply get_today_stats(const WithDatabase& with_database) {
    return reply_to(query_database(with_database, services::query_today_stats),
                    "Failed to get today stats: ", written_reply(services::write_today_stats_json));
}

BodyReply get_dashboard_stats(const WithDatabase& with_database, std::optional<std::int32_t> days) {
    return reply_to(
        query_database(with_database,
                       [&](services::Database& database) {
                           return services::query_usage_totals(database, days);
                       }),
        "Failed to get dashboard stats: ", written_reply(services::write_dashboard_stats_json));
}

BodyReply get_previous_period_stats(const WithDatabase& with_database, std::int32_t days) {
    return reply_to(
        query_database(with_database,
                       [&](services::Database& database) {
                           return services::query_previous_period_stats(database, days);
                       }),
        "Failed to get previous period stats: ", written_reply(services::write_period_stats_json));
}

BodyReply get_hourly_activity(const WithDatabase& with_database, std::optional<std::int32_t> days) {
    return reply_to(
        query_database(with_database,
                       [&](services::Database& database) {
                           return services::query_hourly_activity(database, days);
                       }),
        "Failed to get hourly activity: ", written_reply(services::serialize_hourly_activity));
}

BodyReply get_daily_activity(const WithDatabase& with_database, std::optional<std::int32_t> days) {
    return reply_to(
        query_database(with_database,
                       [&](services::Database& database) {
                           return services::query_daily_activity(database, days);
                       }),
        "Failed to get daily activity: ", written_reply(services::serialize_daily_activity));
}

BodyReply get_top_apps(const WithDatabase& with_database, std::optional<std::int32_t> days,
                       std::optional<std::int32_t> limit) {
    return reply_to(query_database(with_database,
                                   [&](services::Database& database) {
                                       return services::query_top_apps(
                                           database, days,
                                           limit.value_or(services::kDefaultTopAppsLimit));
                                   }),
                    "Failed to get top apps: ", written_reply(services::serialize_app_usage));
}

BodyReply get_history_stats(const WithDatabase& with_database) {
    return reply_to(query_database(with_database, services::query_history_stats),
                    "Failed to get stats: ", written_reply(services::write_history_stats_json));
}

}  // namespace mt::commands
