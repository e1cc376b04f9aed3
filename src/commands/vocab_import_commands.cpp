// Vocabulary import and document terms.
#include "commands/command_table.h"

namespace mt::commands {

std::vector<CommandEntry> vocab_import_commands() {
    return {
        command<Text, std::vector<JsonObject>>("add_document_terms", Async, {"set", "terms"},
                                               not_available),
        command<>("cancel_document_scan", Sync, {}, not_available),
        command<>("document_scan_types", Sync, {}, not_available),
        command<std::vector<Text>>("scan_documents", Async, {"paths"}, not_available),
        command<JsonObject>("vocab_import_apply", Async, {"choice"}, not_available),
        command<>("vocab_import_cancel", Sync, {}, not_available),
        command<Text, std::vector<Text>>("vocab_import_preview", Async, {"path", "categories"},
                                         not_available),
        command<Text, OptionalText, OptionalText, OptionalText, std::uint64_t, std::uint64_t>(
            "vocab_import_view", Sync, {"token", "set", "status", "search", "offset", "limit"},
            not_available),
    };
}

}  // namespace mt::commands
