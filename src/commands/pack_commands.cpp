// Vocabulary packs.
#include "app/runtime/app_handle.h"
#include "commands/body_reply.h"
#include "commands/command_table.h"
#include "app/wiring/pack_wiring.h"
#include "services/history/export_folders.h"
#include "services/history/export_location.h"
#include "base/json_writer.h"
#include "services/packs/pack_export.h"
#include "services/packs/pack_import.h"
#include "services/packs/pack_registry.h"

namespace mt::commands {
namespace {

namespace packs = services::packs;

// A service answer written as JSON by `write(out, value)`, or its error text.
template <class Value, class Write>
CommandResult reply(std::expected<Value, std::string> answer, Write&& write) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return written_reply(std::forward<Write>(write))(*answer);
}

CommandResult export_pack(const CommandContext& context, Text path, Text name, Texts sets,
                          bool include_unsorted, Texts shortcut_ids) {
    // Without the known folders no folder is allowed.
    std::vector<std::filesystem::path> folders;
    if (context.app != nullptr && context.app->platform.known_folders) {
        folders = services::export_folders(*context.app->platform.known_folders);
    }
    const packs::PackExportRequest request{std::move(path), std::move(name), std::move(sets),
                                           include_unsorted, std::move(shortcut_ids)};
    return reply(packs::export_pack(mt::app::pack_links(context.app).dictionary.with_database,
                                    folders, request),
                 [](std::string& out, const packs::PackExportCounts& counts) {
                     base::JsonObjectWriter object(out);
                     object.integer("sets", static_cast<std::int64_t>(counts.sets));
                     object.integer("terms", static_cast<std::int64_t>(counts.terms));
                     object.integer("shortcuts", static_cast<std::int64_t>(counts.shortcuts));
                 });
}

CommandResult preview_pack(const CommandContext& context, const Text& path) {
    return reply(packs::preview_pack(mt::app::pack_links(context.app).dictionary.with_database, path),
                 packs::write_pack_preview);
}

CommandResult import_pack(const CommandContext& context, const Text& path, const Text& hash,
                          bool switch_on) {
    return reply(packs::import_pack(mt::app::pack_links(context.app), path, hash, switch_on),
                 packs::write_pack_import_result);
}

CommandResult list_packs(const CommandContext& context) {
    return reply(packs::list_packs(mt::app::pack_links(context.app).dictionary.with_database),
                 [](std::string& out, const std::vector<services::PackSummary>& summaries) {
                     base::append_json_array(out, summaries, packs::write_pack_summary);
                 });
}

CommandResult remove_pack(const CommandContext& context, const Text& id) {
    return reply(packs::remove_pack(mt::app::pack_links(context.app), id),
                 [](std::string& out, const packs::PackDeleteCounts& counts) {
                     base::JsonObjectWriter object(out);
                     object.integer("terms", static_cast<std::int64_t>(counts.terms));
                     object.integer("shortcuts", static_cast<std::int64_t>(counts.shortcuts));
                     object.integer("sets", static_cast<std::int64_t>(counts.sets));
                 });
}

}  // namespace

std::vector<CommandEntry> pack_commands() {
    return {
        command<Text, Text, Texts, bool, Texts>(
            "export_pack", Async, {"path", "name", "sets", "includeUnsorted", "shortcutIds"},
            export_pack),
        command<Text, Text, bool>("import_pack", Async, {"path", "hash", "switchOn"}, import_pack),
        command<>("list_packs", Async, {}, list_packs),
        command<Text>("preview_pack", Async, {"path"}, preview_pack),
        command<Text>("remove_pack", Async, {"id"}, remove_pack),
    };
}

}  // namespace mt::commands
