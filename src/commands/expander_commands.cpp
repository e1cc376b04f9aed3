// Text expander and spoken shortcuts.
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "commands/expander_bodies.h"

namespace mt::commands {

std::vector<CommandEntry> expander_commands() {
    // The shortcut rows have their own reader, which takes each row as an object or as the
    // array of its values.
    using Rows = nlohmann::json;
    return {
        command<Text, Text, Text, bool, std::optional<Text>>(
            "add_expander_snippet", Async,
            {"trigger", "expansion", "category", "caseSensitive", "spokenName"},
            on_database<add_expander_snippet>),
        command<Rows>("batch_add_expander_snippets", Async, {"snippets"},
                      on_database<batch_add_expander_snippets>),
        command<Text>("delete_expander_snippet", Async, {"id"}, on_database<delete_expander_snippet>),
        command<>("get_expander_snippets", Async, {}, on_database<get_expander_snippets>),
        command<Rows>("import_expander_snippets", Async, {"snippets"},
                      on_database<import_expander_snippets>),
        command<>("is_global_expander_running", Async, {}, not_available),
        command<>("refresh_global_expander", Async, {}, not_available),
        command<Text, Rows>("seed_preloaded_snippets", Async, {"setName", "snippets"},
                            on_database<seed_preloaded_snippets>),
        command<bool>("toggle_global_expander", Async, {"enabled"}, not_available),
        command<Text, Text, Text, Text, bool, bool, std::optional<Text>>(
            "update_expander_snippet", Async,
            {"id", "trigger", "expansion", "category", "caseSensitive", "enabled", "spokenName"},
            on_database<update_expander_snippet>),
    };
}

}  // namespace mt::commands
