// Text expander and spoken shortcuts.
#include "app/wiring/expander_wiring.h"
#include "commands/command_table.h"
#include "commands/database_bodies.h"
#include "commands/expander_bodies.h"

namespace mt::commands {
namespace {

using services::shortcuts::GlobalExpander;

// Runs `body` with the program's expander; before the desktop exists the command is not
// available.
template <class Body>
CommandResult with_expander(Body&& body) {
    GlobalExpander* expander = app::program_global_expander();
    if (!expander) return std::unexpected(std::string(kFeatureNotAvailable));
    return body(*expander);
}

CommandResult null_or_error(const std::expected<void, std::string>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return CommandValue(nullptr);
}

CommandResult toggle_global_expander(const CommandContext& context, bool enabled) {
    return with_expander([&](GlobalExpander& expander) {
        if (enabled) return null_or_error(expander.start(database_of(context)));
        expander.stop();
        return CommandResult(CommandValue(nullptr));
    });
}

CommandResult refresh_global_expander(const CommandContext& context) {
    return with_expander(
        [&](GlobalExpander& expander) { return null_or_error(expander.refresh(database_of(context))); });
}

CommandResult is_global_expander_running(const CommandContext&) {
    return with_expander([](GlobalExpander& expander) { return CommandResult(expander.is_running()); });
}

}  // namespace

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
        command<>("get_expander_snippets", Async, {}, on_reading_database<get_expander_snippets>),
        command<Rows>("import_expander_snippets", Async, {"snippets"},
                      on_database<import_expander_snippets>),
        command<>("is_global_expander_running", Async, {}, is_global_expander_running),
        command<>("refresh_global_expander", Async, {}, refresh_global_expander),
        command<Text, Rows>("seed_preloaded_snippets", Async, {"setName", "snippets"},
                            on_database<seed_preloaded_snippets>),
        command<bool>("toggle_global_expander", Async, {"enabled"}, toggle_global_expander),
        command<Text, Text, Text, Text, bool, bool, std::optional<Text>>(
            "update_expander_snippet", Async,
            {"id", "trigger", "expansion", "category", "caseSensitive", "enabled", "spokenName"},
            on_database<update_expander_snippet>),
    };
}

}  // namespace mt::commands
