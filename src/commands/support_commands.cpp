// Support report and help.
#include "app/app_handle.h"
#include "app/running_edition.h"
#include "commands/command_table.h"
#include "services/support/unclean_exit_notice.h"

namespace mt::commands {

namespace {

CommandResult get_unclean_exit_notice(const CommandContext& context) {
    const auto folder = context.app->log_folder();
    if (!folder) return nullptr;
    const auto notice = services::read_unclean_exit_notice(*folder, app::running_edition());
    if (!notice) return nullptr;
    CommandValue answer = CommandValue::object();
    answer["version"] = notice->version;
    answer["started_unix"] = notice->started_unix;
    return answer;
}

CommandResult dismiss_unclean_exit_notice(const CommandContext& context) {
    if (const auto folder = context.app->log_folder()) {
        services::clear_unclean_exit_notice(*folder, app::running_edition());
    }
    return nullptr;
}

}  // namespace

std::vector<CommandEntry> support_commands() {
    return {
        command<JsonObject>("build_support_report", Async, {"context"}, not_available),
        command<>("dismiss_unclean_exit_notice", Sync, {}, dismiss_unclean_exit_notice),
        command<>("get_unclean_exit_notice", Sync, {}, get_unclean_exit_notice),
        command<>("help_manifest", Async, {}, not_available),
        command<Text, Text>("help_video_url", Async, {"id", "edition"}, not_available),
        command<>("open_logs_folder", Async, {}, not_available),
        command<Text, Text>("save_support_report", Async, {"path", "content"}, not_available),
    };
}

}  // namespace mt::commands
