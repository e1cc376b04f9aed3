#pragma once
// The bodies of the statistics commands. All statements of one reply run under one hold of the
// database lock (see WithDatabase), so its figures all see the same table.

#include "commands/body_reply.h"

#include <cstdint>
#include <optional>

namespace mt::commands {

BodyReply get_today_stats(const WithDatabase& with_database);
BodyReply get_dashboard_stats(const WithDatabase& with_database, std::optional<std::int32_t> days);
BodyReply get_previous_period_stats(const WithDatabase& with_database, std::int32_t days);
BodyReply get_hourly_activity(const WithDatabase& with_database, std::optional<std::int32_t> days);
BodyReply get_daily_activity(const WithDatabase& with_database, std::optional<std::int32_t> days);
BodyReply get_top_apps(const WithDatabase& with_database, std::optional<std::int32_t> days,
                       std::optional<std::int32_t> limit);
BodyReply get_history_stats(const WithDatabase& with_database);

}  // namespace mt::commands
