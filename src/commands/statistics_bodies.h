#pragma once
// The bodies of the statistics commands. Each takes the open connection from a caller that
// holds the database lock from the first statement to the last (null when the slot is empty),
// so the figures of one reply all see the same table.

#include <cstdint>
#include <optional>

#include "commands/body_reply.h"

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::commands {

BodyReply get_today_stats(services::Database* database);
BodyReply get_dashboard_stats(services::Database* database, std::optional<std::int32_t> days);
BodyReply get_previous_period_stats(services::Database* database, std::int32_t days);
BodyReply get_hourly_activity(services::Database* database, std::optional<std::int32_t> days);
BodyReply get_daily_activity(services::Database* database, std::optional<std::int32_t> days);
BodyReply get_top_apps(services::Database* database, std::optional<std::int32_t> days,
                       std::optional<std::int32_t> limit);
BodyReply get_history_stats(services::Database* database);

}  // namespace mt::commands
