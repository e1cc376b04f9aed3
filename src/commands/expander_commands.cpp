// Text expander and spoken shortcuts.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> expander_commands() {
    return {
        command<Text, Text, Text, bool, std::optional<Text>>(
            "add_expander_snippet", Async,
            {"trigger", "expansion", "category", "caseSensitive", "spokenName"}, not_available),
        command<Records>("batch_add_expander_snippets", Async, {"snippets"}, not_available),
        command<Text>("delete_expander_snippet", Async, {"id"}, not_available),
        command<>("get_expander_snippets", Async, {}, not_available),
        command<Records>("import_expander_snippets", Async, {"snippets"}, not_available),
        command<>("is_global_expander_running", Async, {}, not_available),
        command<>("refresh_global_expander", Async, {}, not_available),
        command<Text, Records>("seed_preloaded_snippets", Async, {"setName", "snippets"},
                               not_available),
        command<bool>("toggle_global_expander", Async, {"enabled"}, not_available),
        command<Text, Text, Text, Text, bool, bool, std::optional<Text>>(
            "update_expander_snippet", Async,
            {"id", "trigger", "expansion", "category", "caseSensitive", "enabled", "spokenName"},
            not_available),
    };
}

}  // namespace mt::commands
