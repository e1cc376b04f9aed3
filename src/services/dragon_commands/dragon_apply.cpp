/*
 * Adds the chosen items of a pending import review to the database, and removes them again on
 * undo. Applying takes the review out of the shared state, converts its commands again against the
 * names now stored, splits the requested ids into items to add and items skipped, and writes the
 * first group in one transaction. The ids it returns are of the two kinds that undo accepts. A
 * failed apply puts the review back, while a successful one uses up its token. Both directions
 * reload the expander only after the commit, and only when shortcuts changed.
 */
#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/dragon_commands/dragon_review.h"
#include "services/history/uuid_v4.h"
#include "services/shortcuts/snippet_rows.h"
#include "services/shortcuts/snippet_rules.h"
#include "services/voice_commands/voice_command_rows.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

constexpr std::string_view kDragonApplyLogTarget = "marrowtindle_lib::commands::dragon_commands";
constexpr std::string_view kReviewEnded = "This review has ended. Choose the file again.";

// The pointers refer into the vector passed to choose, which must outlive this object and stay
// unmodified.
struct Chosen {
    std::vector<const DragonImportItem*> items;
    std::vector<DragonSkippedItem> skipped;
};

Chosen choose(const std::vector<DragonImportItem>& items, const std::vector<std::uint64_t>& ids) {
    Chosen chosen;
    std::set<std::uint64_t> seen;
    for (std::uint64_t id : ids) {
        // A repeated id is dropped silently, so it is neither added twice nor reported as skipped.
        if (!seen.insert(id).second) continue;
        // The id serves as an index into items, so this check must come before the two lookups
        // below. With five items, id 4 is the last one accepted.
        if (id >= items.size()) {
            chosen.skipped.push_back({id, "", "That item is not in the file."});
        } else if (items[id].status != DragonItemStatus::Ready) {
            chosen.skipped.push_back({id, items[id].name, items[id].reason.value_or("Not imported.")});
        } else {
            chosen.items.push_back(&items[id]);
        }
    }
    // Items are written in id order, however the ids were requested; the skipped list keeps the
    // order of the request.
    std::ranges::sort(chosen.items, {}, &DragonImportItem::id);
    return chosen;
}

std::expected<void, std::string> add_items(Database& database, const Chosen& chosen, DragonApplyResult& result) {
    // Taken once, so the voice commands of one import share the same creation and update time.
    const std::string now = format_utc_time(database.now());
    // BEGIN IMMEDIATE claims SQLite's write lock at the start, so a competing writer shows up here
    // rather than at the first insert.
    auto transaction = Transaction::begin(database, "BEGIN IMMEDIATE");
    if (!transaction) return std::unexpected(transaction.error().text());
    for (const DragonImportItem* item : chosen.items) {
        if (item->target == DragonItemTarget::TextShortcut && item->shortcut) {
            ExpanderSnippet snippet = shortcuts::new_expander_snippet(item->shortcut->trigger,
                                                                      item->shortcut->expansion, "general", false);
            snippet.enabled = item->enabled;
            snippet.spoken_name = shortcuts::clean_spoken_name(item->shortcut->spoken_name);
            if (auto inserted = shortcuts::insert_expander_snippet(database, snippet); !inserted) {
                return std::unexpected(inserted.error().text());
            }
            // The result fills up before the commit, so it counts only if this function succeeds;
            // on an error the caller returns the message and drops the result.
            result.snippet_ids.push_back(snippet.id);
            result.added.push_back({item->id, item->name, DragonItemTarget::TextShortcut, snippet.id});
        } else if (item->target == DragonItemTarget::VoiceCommand && item->command) {
            const VoiceCommand command{.id = new_uuid_v4(), .phrase = item->command->phrase,
                                       .steps = item->command->steps, .enabled = item->enabled,
                                       .created_at = now, .updated_at = now};
            if (auto written = upsert_voice_command_row(database, command); !written) {
                return std::unexpected(written.error().text());
            }
            result.command_ids.push_back(command.id);
            result.added.push_back({item->id, item->name, DragonItemTarget::VoiceCommand, command.id});
        }
    }
    // Reached only when each insert before it succeeded; a failure returns earlier, without
    // committing.
    if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error().text());
    return {};
}

}  // namespace

std::expected<DragonApplyResult, std::string> dragon_import_apply(
    DragonReviewState& state, const WithDatabase& with_database, const std::string& token,
    const std::vector<std::uint64_t>& ids, shortcuts::GlobalExpander* expander) {
    std::optional<PendingDragonReview> review;
    {
        std::lock_guard lock(state.mutex);
        if (!state.pending || state.pending->token != token) return std::unexpected(std::string(kReviewEnded));
        // Taking the review out under the lock means a second call with the same token is refused
        // while this one works. The lock is released before the database work, so that work does
        // not hold up other users of the state.
        review = std::exchange(state.pending, std::nullopt);
    }
    auto outcome = query_database(with_database, [&](Database& database) -> std::expected<DragonApplyResult, std::string> {
        auto names = load_existing_names(database);
        if (!names) return std::unexpected(std::move(names.error()));
        // Converted afresh, so that the status of each item is judged against the names stored
        // now. The review's commands are not moved from, which leaves the review whole for putting
        // back after a failure.
        const auto items = convert_dragon_commands(review->commands, *names);
        Chosen chosen = choose(items, ids);
        DragonApplyResult result{.skipped = std::move(chosen.skipped)};
        if (auto added = add_items(database, chosen, result); !added) {
            return std::unexpected(fmt::format("Nothing was added. {}", added.error()));
        }
        // The new shortcuts are committed by now, so the reload can find them. An import of voice
        // commands alone skips it.
        if (!result.snippet_ids.empty()) reload_expander_if_running(database, expander);
        return result;
    });
    // There are two layers of result: an empty outer one means there was no database to work on,
    // while the inner one carries the answer or error of the work itself.
    std::expected<DragonApplyResult, std::string> answer =
        outcome ? std::move(*outcome) : std::unexpected(std::string(kDatabaseNotInitialized));
    if (!answer) {
        // The same token can be tried again, unless a newer preview has stored its review.
        std::lock_guard lock(state.mutex);
        if (!state.pending) state.pending = std::move(review);
        return answer;
    }
    log::info(kDragonApplyLogTarget,
              "Dragon commands import: {} shortcuts and {} voice commands added, {} skipped",
              answer->snippet_ids.size(), answer->command_ids.size(), answer->skipped.size());
    return answer;
}

// Removes both kinds of record in one transaction, so an error at any id returns before the commit
// and the counts gathered so far are discarded.
std::expected<DragonUndoResult, std::string> dragon_import_undo(const WithDatabase& with_database,
                                                                const std::vector<std::string>& snippet_ids,
                                                                const std::vector<std::string>& command_ids,
                                                                shortcuts::GlobalExpander* expander) {
    auto outcome = query_database(with_database, [&](Database& database) -> std::expected<DragonUndoResult, std::string> {
        auto failed = [](const DatabaseError& error) {
            return std::unexpected(fmt::format("Nothing was removed. {}", error.text()));
        };
        auto transaction = Transaction::begin(database, "BEGIN IMMEDIATE");
        if (!transaction) return failed(transaction.error());
        DragonUndoResult result;
        for (const auto& id : snippet_ids) {
            auto deleted = shortcuts::delete_expander_snippet_row(database, id);
            if (!deleted) return failed(deleted.error());
            // A delete that succeeds but reports false adds nothing to the count and does not stop
            // the undo, so the totals can be lower than the number of ids given.
            result.removed_shortcuts += *deleted ? 1 : 0;
        }
        for (const auto& id : command_ids) {
            auto deleted = delete_voice_command_row(database, id);
            if (!deleted) return failed(deleted.error());
            result.removed_commands += *deleted ? 1 : 0;
        }
        if (auto committed = transaction->commit(); !committed) return failed(committed.error());
        if (result.removed_shortcuts > 0) reload_expander_if_running(database, expander);
        return result;
    });
    if (!outcome) return std::unexpected(std::string(kDatabaseNotInitialized));
    return std::move(*outcome);
}

}  // namespace mt::services::dragon
