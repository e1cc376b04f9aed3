#include "services/dragon_commands/dragon_review.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/record_json.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

constexpr std::string_view kDragonReviewLogTarget = "marrowtindle_lib::commands::dragon_commands";
constexpr std::string_view kSuperseded =
    "Another file was chosen while this one was being read. Choose the file again.";

struct Counts {
    std::uint64_t total = 0, text_shortcuts = 0, voice_commands = 0, duplicates = 0, not_imported = 0,
                  scoped = 0;
};

Counts count_items(const std::vector<DragonImportItem>& items) {
    Counts counts;
    for (const auto& item : items) {
        ++counts.total;
        if (item.status == DragonItemStatus::Duplicate) ++counts.duplicates;
        if (item.status == DragonItemStatus::NotImported) ++counts.not_imported;
        if (item.status != DragonItemStatus::Ready) continue;
        if (item.target == DragonItemTarget::TextShortcut) ++counts.text_shortcuts;
        if (item.target == DragonItemTarget::VoiceCommand) ++counts.voice_commands;
        if (item.scope_kind == "application" || item.scope_kind == "window") ++counts.scoped;
    }
    return counts;
}

std::optional<std::string_view> declared_label(std::string_view declared) {
    const std::string value = base::text::ascii_lower(base::text::trim_white_space(declared));
    if ((value.size() >= 6 && (value.starts_with("utf-16") || value.starts_with("utf16"))) ||
        value == "utf16" || value == "unicode") {
        return "UTF-16";
    }
    if (value == "utf8" || value == "utf-8") return "UTF-8";
    if (value == "latin1" || value == "iso-8859-1" || value == "windows-1252") return "Windows Latin";
    return std::nullopt;
}

std::vector<std::string> gather_notes(const DragonCommandsFile& file, const std::vector<DragonImportItem>& items) {
    std::vector<std::string> notes;
    if (file.declared_encoding) {
        const auto label = declared_label(*file.declared_encoding);
        if (label && *label != file.encoding) {
            notes.push_back(fmt::format("The file says it is {} but is stored as {}. Marrowtindle read it correctly.",
                                        *file.declared_encoding, file.encoding));
        }
    }
    if (file.commands.empty()) notes.emplace_back("No commands were found in this file.");
    if (file.lists > 0) {
        notes.push_back(fmt::format("{} Dragon {} not imported. Marrowtindle commands do not use lists.",
                                    file.lists, file.lists == 1 ? "list was" : "lists were"));
    }
    if (std::ranges::any_of(items, [](const auto& i) { return i.shortcut && !i.shortcut->fields.empty(); })) {
        notes.emplace_back("Dragon [bracket] fields became blanks. Say the field name or the values after "
                           "the shortcut to fill them.");
    }
    if (std::ranges::any_of(items, [](const auto& i) {
            return std::ranges::any_of(i.warnings, [](const std::string& w) { return w.starts_with("Dragon's default text"); });
        })) {
        notes.emplace_back("Dragon fields holding default text, such as [clear to auscultation bilaterally], "
                           "keep that text as typed text.");
    }
    return notes;
}

std::string last_component(const std::string& path) {
    return base::text::to_valid_utf8(std::filesystem::path(path).filename().string());
}

nlohmann::ordered_json target_json(DragonItemTarget target) {
    switch (target) {
        case DragonItemTarget::TextShortcut: return "text_shortcut";
        case DragonItemTarget::VoiceCommand: return "voice_command";
        case DragonItemTarget::None: break;
    }
    return nullptr;
}

nlohmann::ordered_json item_json(const DragonImportItem& item) {
    static constexpr std::array<std::string_view, 3> kStatus = {"ready", "duplicate", "not_imported"};
    nlohmann::ordered_json json{
        {"id", item.id}, {"name", item.name}, {"group", item.group}, {"description", item.description},
        {"scope", {{"kind", item.scope_kind}, {"application", item.application},
                   {"application_name", item.application_name}, {"window_title", item.window_title}}},
        {"dragon_type", item.dragon_type}, {"type_label", item.type_label}, {"enabled", item.enabled},
        {"status", kStatus[static_cast<std::size_t>(item.status)]}, {"target", target_json(item.target)},
        {"reason", item.reason ? nlohmann::ordered_json(*item.reason) : nlohmann::ordered_json(nullptr)},
        {"warnings", item.warnings}, {"default_selected", item.default_selected},
        {"review_first", item.review_first}, {"shortcut", nullptr}, {"command", nullptr},
    };
    if (item.shortcut) {
        json["shortcut"] = {{"trigger", item.shortcut->trigger}, {"spoken_name", item.shortcut->spoken_name},
                            {"expansion", item.shortcut->expansion}, {"fields", item.shortcut->fields}};
    }
    if (item.command) {
        std::string steps;
        serialize_voice_command_steps(steps, item.command->steps);
        json["command"] = {{"phrase", item.command->phrase}, {"steps", nlohmann::ordered_json::parse(steps)}};
    }
    return json;
}

}  // namespace

DragonReviewState& program_dragon_review() {
    static DragonReviewState state;
    return state;
}

std::expected<DragonImportPreview, std::string> dragon_import_preview(DragonReviewState& state,
                                                                      const WithDatabase& with_database,
                                                                      const std::string& path,
                                                                      const DragonFileReader& read) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state.mutex);
        state.pending.reset();
        generation = ++state.generation;
    }
    auto names = query_database(with_database, [](Database& database) { return load_existing_names(database); });
    if (!names) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*names) return std::unexpected(std::move(names->error()));

    const std::string file_name = last_component(path);
    std::expected<DragonCommandsFile, std::string> file = std::unexpected(std::string());
    try {
        file = read(path, file_name);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Reading the file stopped: {}", e.what()));
    }
    if (!file) return std::unexpected(std::move(file.error()));

    DragonImportPreview preview{.file_name = file_name, .encoding = file->encoding, .lists = file->lists};
    preview.items = convert_dragon_commands(file->commands, **names);
    preview.notes = gather_notes(*file, preview.items);
    const Counts counts = count_items(preview.items);
    log::info(kDragonReviewLogTarget,
              "Dragon commands import preview: {} commands, {} shortcuts, {} voice commands, {} "
              "duplicates, {} not imported",
              counts.total, counts.text_shortcuts, counts.voice_commands, counts.duplicates,
              counts.not_imported);
    preview.token = fmt::format("dragon-{}", ++state.counter);

    std::lock_guard lock(state.mutex);
    if (state.generation.load() != generation) return std::unexpected(std::string(kSuperseded));
    state.pending = PendingDragonReview{preview.token, std::move(file->commands)};
    return preview;
}

void dragon_import_cancel(DragonReviewState& state) {
    ++state.generation;
    std::lock_guard lock(state.mutex);
    state.pending.reset();
}

nlohmann::ordered_json dragon_preview_json(const DragonImportPreview& preview) {
    const Counts counts = count_items(preview.items);
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : preview.items) items.push_back(item_json(item));
    return {
        {"token", preview.token}, {"file_name", preview.file_name}, {"encoding", preview.encoding},
        {"notes", preview.notes}, {"lists", preview.lists},
        {"counts", {{"total", counts.total}, {"text_shortcuts", counts.text_shortcuts},
                    {"voice_commands", counts.voice_commands}, {"duplicates", counts.duplicates},
                    {"not_imported", counts.not_imported}, {"scoped", counts.scoped}}},
        {"items", std::move(items)},
    };
}

nlohmann::ordered_json dragon_apply_json(const DragonApplyResult& result) {
    nlohmann::ordered_json added = nlohmann::ordered_json::array();
    for (const auto& a : result.added) {
        added.push_back({{"item_id", a.item_id}, {"name", a.name}, {"target", target_json(a.target)}, {"id", a.id}});
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const auto& s : result.skipped) {
        skipped.push_back({{"item_id", s.item_id}, {"name", s.name}, {"reason", s.reason}});
    }
    return {
        {"added_shortcuts", result.snippet_ids.size()}, {"added_commands", result.command_ids.size()},
        {"snippet_ids", result.snippet_ids}, {"command_ids", result.command_ids},
        {"added", std::move(added)}, {"skipped", std::move(skipped)},
    };
}

}  // namespace mt::services::dragon
