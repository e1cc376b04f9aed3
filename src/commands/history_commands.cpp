// Database, audit log, history and statistics.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> history_commands() {
    using K = CommandKind;
    using Text = std::string;
    using Days = std::optional<std::int32_t>;
    return {
        command<std::vector<Text>>("delete_multiple_transcriptions", K::Async, {"ids"}, not_available),
        command<Text>("delete_transcription", K::Async, {"id"}, not_available),
        command<>("export_audit_log", K::Sync, {}, not_available),
        command<std::optional<std::int64_t>>("get_audit_log", K::Sync, {"limit"}, not_available),
        command<>("get_audit_stats", K::Sync, {}, not_available),
        command<Days>("get_daily_activity", K::Async, {"days"}, not_available),
        command<Days>("get_dashboard_stats", K::Async, {"days"}, not_available),
        command<>("get_history_stats", K::Async, {}, not_available),
        command<Days>("get_hourly_activity", K::Async, {"days"}, not_available),
        command<std::int32_t>("get_previous_period_stats", K::Async, {"days"}, not_available),
        command<>("get_today_stats", K::Async, {}, not_available),
        command<Days, std::optional<std::int32_t>>("get_top_apps", K::Async, {"days", "limit"},
                                                   not_available),
        command<std::optional<std::int32_t>>("get_transcription_history", K::Async, {"limit"},
                                             not_available),
        command<Text, Text>("record_correction", K::Async, {"original", "corrected"}, not_available),
        command<JsonObject>("save_transcription", K::Async, {"record"}, not_available),
        command<Text, std::optional<std::int32_t>>("search_transcriptions", K::Async,
                                                   {"query", "limit"}, not_available),
        command<Text>("toggle_favorite", K::Async, {"id"}, not_available),
        command<Text, Text>("update_transcription_text", K::Async, {"id", "text"}, not_available),
        command<>("verify_audit_chain", K::Sync, {}, not_available),
        command<Text, Text>("write_export_file", K::Async, {"path", "content"}, not_available),
    };
}

}  // namespace mt::commands
