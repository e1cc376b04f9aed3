#pragma once
// The two steps of a Dragon import and its way back: the preview that reads and converts a file
// and keeps it as the one pending review under a fresh token, the apply that adds the ticked
// items in one transaction, and the undo that removes them again.

#include "services/dragon_commands/dragon_command.h"
#include "services/dragon_commands/dragon_conversion.h"
#include "services/history/database_access.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::shortcuts {
class GlobalExpander;
}

namespace mt::services::dragon {

struct PendingDragonReview {
    std::string token;
    std::vector<DragonCommand> commands;  // converted again at apply time
};

// The process-wide review slot. Its lock is never held together with the database lock.
struct DragonReviewState {
    std::mutex mutex;
    std::optional<PendingDragonReview> pending;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> counter{0};
};

DragonReviewState& program_dragon_review();

using DragonFileReader = std::function<std::expected<DragonCommandsFile, std::string>(
    const std::string& path, std::string_view file_name)>;

struct DragonImportPreview {
    std::string token;
    std::string file_name;
    std::string encoding;
    std::vector<std::string> notes;
    std::uint64_t lists = 0;
    std::vector<DragonImportItem> items;
};

std::expected<DragonImportPreview, std::string> dragon_import_preview(DragonReviewState& state,
                                                                      const WithDatabase& with_database,
                                                                      const std::string& path,
                                                                      const DragonFileReader& read);
void dragon_import_cancel(DragonReviewState& state);

struct DragonAddedItem {
    std::uint64_t item_id = 0;
    std::string name;
    DragonItemTarget target = DragonItemTarget::None;
    std::string id;
};
struct DragonSkippedItem {
    std::uint64_t item_id = 0;
    std::string name;
    std::string reason;
};
struct DragonApplyResult {
    std::vector<std::string> snippet_ids;
    std::vector<std::string> command_ids;
    std::vector<DragonAddedItem> added;
    std::vector<DragonSkippedItem> skipped;
};
struct DragonUndoResult {
    std::uint64_t removed_shortcuts = 0;
    std::uint64_t removed_commands = 0;
};

// `expander`: the program's global expander, reloaded when shortcuts changed and it runs.
std::expected<DragonApplyResult, std::string> dragon_import_apply(
    DragonReviewState& state, const WithDatabase& with_database, const std::string& token,
    const std::vector<std::uint64_t>& ids, shortcuts::GlobalExpander* expander);
std::expected<DragonUndoResult, std::string> dragon_import_undo(const WithDatabase& with_database,
                                                                const std::vector<std::string>& snippet_ids,
                                                                const std::vector<std::string>& command_ids,
                                                                shortcuts::GlobalExpander* expander);

void reload_expander_if_running(Database& database, shortcuts::GlobalExpander* expander);

// The replies as the page reads them.
nlohmann::ordered_json dragon_preview_json(const DragonImportPreview& preview);
nlohmann::ordered_json dragon_apply_json(const DragonApplyResult& result);

}  // namespace mt::services::dragon
