// Vocabulary packs.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> pack_commands() {
    return {
        command<Text, Text, Texts, bool, Texts>(
            "export_pack", Async, {"path", "name", "sets", "includeUnsorted", "shortcutIds"},
            not_available),
        command<Text, Text, bool>("import_pack", Async, {"path", "hash", "switchOn"},
                                  not_available),
        command<>("list_packs", Async, {}, not_available),
        command<Text>("preview_pack", Async, {"path"}, not_available),
        command<Text>("remove_pack", Async, {"id"}, not_available),
    };
}

}  // namespace mt::commands
