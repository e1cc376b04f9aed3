// Vocabulary import and document terms.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> vocab_import_commands() {
    using K = CommandKind;
    using Text = std::string;
    using OptionalText = std::optional<Text>;
    return {
        command<Text, std::vector<JsonObject>>("add_document_terms", K::Async, {"set", "terms"},
                                               not_available),
        command<>("cancel_document_scan", K::Sync, {}, not_available),
        command<>("document_scan_types", K::Sync, {}, not_available),
        command<std::vector<Text>>("scan_documents", K::Async, {"paths"}, not_available),
        command<JsonObject>("vocab_import_apply", K::Async, {"choice"}, not_available),
        command<>("vocab_import_cancel", K::Sync, {}, not_available),
        command<Text, std::vector<Text>>("vocab_import_preview", K::Async, {"path", "categories"},
                                         not_available),
        command<Text, OptionalText, OptionalText, OptionalText, std::uint64_t, std::uint64_t>(
            "vocab_import_view", K::Sync, {"token", "set", "status", "search", "offset", "limit"},
            not_available),
    };
}

}  // namespace mt::commands
