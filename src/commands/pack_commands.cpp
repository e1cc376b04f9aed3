// Vocabulary packs.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> pack_commands() {
    using K = CommandKind;
    using Text = std::string;
    using Texts = std::vector<Text>;
    return {
        command<Text, Text, Texts, bool, Texts>(
            "export_pack", K::Async, {"path", "name", "sets", "includeUnsorted", "shortcutIds"},
            not_available),
        command<Text, Text, bool>("import_pack", K::Async, {"path", "hash", "switchOn"},
                                  not_available),
        command<>("list_packs", K::Async, {}, not_available),
        command<Text>("preview_pack", K::Async, {"path"}, not_available),
        command<Text>("remove_pack", K::Async, {"id"}, not_available),
    };
}

}  // namespace mt::commands
