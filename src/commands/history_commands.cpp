// Database, audit log, history and statistics.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> history_commands() {
    using Days = std::optional<std::int32_t>;
    return {
        command<std::vector<Text>>("delete_multiple_transcriptions", Async, {"ids"}, not_available),
        command<Text>("delete_transcription", Async, {"id"}, not_available),
        command<>("export_audit_log", Sync, {}, not_available),
        command<std::optional<std::int64_t>>("get_audit_log", Sync, {"limit"}, not_available),
        command<>("get_audit_stats", Sync, {}, not_available),
        command<Days>("get_daily_activity", Async, {"days"}, not_available),
        command<Days>("get_dashboard_stats", Async, {"days"}, not_available),
        command<>("get_history_stats", Async, {}, not_available),
        command<Days>("get_hourly_activity", Async, {"days"}, not_available),
        command<std::int32_t>("get_previous_period_stats", Async, {"days"}, not_available),
        command<>("get_today_stats", Async, {}, not_available),
        command<Days, std::optional<std::int32_t>>("get_top_apps", Async, {"days", "limit"},
                                                   not_available),
        command<std::optional<std::int32_t>>("get_transcription_history", Async, {"limit"},
                                             not_available),
        command<Text, Text>("record_correction", Async, {"original", "corrected"}, not_available),
        command<JsonObject>("save_transcription", Async, {"record"}, not_available),
        command<Text, std::optional<std::int32_t>>("search_transcriptions", Async,
                                                   {"query", "limit"}, not_available),
        command<Text>("toggle_favorite", Async, {"id"}, not_available),
        command<Text, Text>("update_transcription_text", Async, {"id", "text"}, not_available),
        command<>("verify_audit_chain", Sync, {}, not_available),
        command<Text, Text>("write_export_file", Async, {"path", "content"}, not_available),
    };
}

}  // namespace mt::commands
