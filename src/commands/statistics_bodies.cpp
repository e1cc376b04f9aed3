#include "commands/statistics_bodies.h"

#include "services/history/statistics_json.h"
#include "services/history/usage_statistics.h"

namespace mt::commands {
namespace {

// Runs `query` on the open connection and writes its value with `write`, or answers the
// command's failure text.
template <class Query, class Write>
BodyReply statistics_reply(services::Database* database, std::string_view failure, Query&& query,
                           Write&& write) {
    if (database == nullptr) return database_not_initialized();
    auto value = query(*database);
    if (!value) return database_failure(failure, value.error());
    std::string out;
    write(out, *value);
    return json_text_reply(out);
}

}  // namespace

BodyReply get_today_stats(services::Database* database) {
    return statistics_reply(database, "Failed to get today stats: ", services::query_today_stats,
                            services::write_today_stats_json);
}

BodyReply get_dashboard_stats(services::Database* database, std::optional<std::int32_t> days) {
    return statistics_reply(
        database, "Failed to get dashboard stats: ",
        [&](services::Database& db) { return services::query_usage_totals(db, days); },
        services::write_dashboard_stats_json);
}

BodyReply get_previous_period_stats(services::Database* database, std::int32_t days) {
    return statistics_reply(
        database, "Failed to get previous period stats: ",
        [&](services::Database& db) { return services::query_previous_period_stats(db, days); },
        services::write_period_stats_json);
}

BodyReply get_hourly_activity(services::Database* database, std::optional<std::int32_t> days) {
    return statistics_reply(
        database, "Failed to get hourly activity: ",
        [&](services::Database& db) { return services::query_hourly_activity(db, days); },
        services::serialize_hourly_activity);
}

BodyReply get_daily_activity(services::Database* database, std::optional<std::int32_t> days) {
    return statistics_reply(
        database, "Failed to get daily activity: ",
        [&](services::Database& db) { return services::query_daily_activity(db, days); },
        services::serialize_daily_activity);
}

BodyReply get_top_apps(services::Database* database, std::optional<std::int32_t> days,
                       std::optional<std::int32_t> limit) {
    return statistics_reply(
        database, "Failed to get top apps: ",
        [&](services::Database& db) {
            return services::query_top_apps(db, days,
                                            limit.value_or(services::kDefaultTopAppsLimit));
        },
        services::serialize_app_usage);
}

BodyReply get_history_stats(services::Database* database) {
    return statistics_reply(database, "Failed to get stats: ", services::query_history_stats,
                            services::write_history_stats_json);
}

}  // namespace mt::commands
