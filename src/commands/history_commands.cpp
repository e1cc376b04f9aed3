// Database, audit log, history and statistics.
#include "app/runtime/app_handle.h"
#include "commands/audit_bodies.h"
#include "commands/command_table.h"
#include "commands/correction_counting_bodies.h"
#include "commands/database_bodies.h"
#include "commands/history_bodies.h"
#include "commands/statistics_bodies.h"
#include "services/history/export_location.h"

namespace mt::commands {
namespace {

CommandResult write_export(const CommandContext& context, const Text& path, const Text& content) {
    // Without the known folders no folder is allowed.
    if (context.app == nullptr || !context.app->platform.known_folders) {
        return std::unexpected(std::string(services::kExportOutsideAllowedFolders));
    }
    return write_export_file(*context.app->platform.known_folders, path, content);
}

}  // namespace

std::vector<CommandEntry> history_commands() {
    using Days = std::optional<std::int32_t>;
    // The history list reads a negative limit as no limit, as the audit log does; the search and
    // the top applications have no such reading and refuse one.
    using Limit = std::optional<std::int32_t>;
    using Count = std::optional<NonNegative<std::int32_t>>;
    return {
        command<Texts>("delete_multiple_transcriptions", Async, {"ids"},
                       on_database<delete_multiple_transcriptions>),
        command<Text>("delete_transcription", Async, {"id"}, on_database<delete_transcription>),
        command<>("export_audit_log", Sync, {}, on_database<export_audit_log>),
        command<std::optional<std::int64_t>>("get_audit_log", Sync, {"limit"},
                                             on_database<get_audit_log>),
        command<>("get_audit_stats", Sync, {}, on_database<get_audit_stats>),
        command<Days>("get_daily_activity", Async, {"days"},
                      on_reading_database<get_daily_activity>),
        command<Days>("get_dashboard_stats", Async, {"days"},
                      on_reading_database<get_dashboard_stats>),
        command<>("get_history_stats", Async, {}, on_reading_database<get_history_stats>),
        command<Days>("get_hourly_activity", Async, {"days"},
                      on_reading_database<get_hourly_activity>),
        command<std::int32_t>("get_previous_period_stats", Async, {"days"},
                              on_reading_database<get_previous_period_stats>),
        command<>("get_today_stats", Async, {}, on_reading_database<get_today_stats>),
        command<Days, Count>("get_top_apps", Async, {"days", "limit"},
                             on_reading_database<get_top_apps>),
        // The page takes a long list's front while the rest is written.
        command<Limit>("get_transcription_history", Async, {"limit"},
                       [](const CommandContext& context, const Limit& limit) {
                           return get_transcription_history(reading_database_of(context), limit,
                                                            context.reply_ahead);
                       }),
        command<Text, Text>("record_correction", Async, {"original", "corrected"},
                            on_database<record_correction>),
        // The record's own reader takes it as an object or as the array of its values.
        command<nlohmann::json>("save_transcription", Async, {"record"},
                                on_database<save_transcription>),
        command<Text, Count>("search_transcriptions", Async, {"query", "limit"},
                             on_reading_database<search_transcriptions>),
        command<Text>("toggle_favorite", Async, {"id"}, on_database<toggle_favorite>),
        command<Text, Text>("update_transcription_text", Async, {"id", "text"},
                            on_database<update_transcription_text>),
        command<>("verify_audit_chain", Sync, {}, on_database<verify_audit_chain>),
        command<Text, Text>("write_export_file", Async, {"path", "content"}, write_export),
    };
}

}  // namespace mt::commands
