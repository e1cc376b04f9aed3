/*
 * Adds a list of shortcuts in two phases. First each row is checked and its spoken name settled in
 * memory, against the stored names and those of earlier rows; then the accepted rows are inserted
 * through one prepared statement inside one transaction. A refused row or a failed insert costs
 * only that row, while a failure to read the table, begin, prepare or commit ends the call with an
 * error.
 */
#include "services/shortcuts/shortcut_batch.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/shortcut_queries.h"
#include "services/shortcuts/shortcut_seeding.h"
#include "services/shortcuts/snippet_rows.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/unicode.h"

#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::shortcuts {
namespace {

std::unexpected<std::string> batch_failure(const std::string& text) {
    return std::unexpected(fmt::format("Failed to batch add snippets: {}", text));
}

// The row check of the seeding, then the spoken name settled against the names seen so far.
std::optional<ExpanderSnippet> validate_batch_snippet(const BatchSnippetInput& row,
                                                      std::unordered_set<std::string>& names) {
    auto snippet = validate_seed_snippet(row);
    if (!snippet) return std::nullopt;
    auto key = normalize_spoken_name(snippet->spoken_name);
    // A name with an empty key counts as no name, so it is not recorded and two such rows do not
    // clash.
    if (key.empty()) return snippet;
    // The first holder of a name keeps it. If two rows both ask for "my sig", the second is still
    // accepted, but with an empty spoken name.
    if (!names.insert(std::move(key)).second) snippet->spoken_name.clear();
    return snippet;
}

}  // namespace

std::expected<std::uint64_t, std::string> batch_add_snippets(Database& database,
                                                             const std::vector<BatchSnippetInput>& rows) {
    auto stored = list_expander_snippets(database);
    if (!stored) return std::unexpected(fmt::format("Failed to get snippets: {}", stored.error().text()));
    std::unordered_set<std::string> names;
    for (const auto& snippet : *stored) {
        auto key = normalize_spoken_name(snippet.spoken_name);
        if (!key.empty()) names.insert(std::move(key));
    }
    std::vector<ExpanderSnippet> accepted;
    for (const auto& row : rows) {
        if (auto snippet = validate_batch_snippet(row, names)) accepted.push_back(std::move(*snippet));
    }

    auto transaction = Transaction::begin(database);
    if (!transaction) return batch_failure(transaction.error().text());
    auto insert = prepare_snippet_insert_or_ignore(database);
    if (!insert) return batch_failure(insert.error().text());
    std::uint64_t count = 0;
    for (const auto& snippet : accepted) {
        // A failed row does not end the loop, so the rows around it are still committed. The
        // statement can be used again because run_snippet_insert resets it before binding.
        if (auto inserted = run_snippet_insert(*insert, snippet); inserted) {
            ++count;
        } else {
            log::warn(kDatabaseLogTarget, "Failed to insert snippet ({} chars): {}",
                      base::text::char_count(snippet.trigger), inserted.error().message);
        }
    }
    if (auto committed = transaction->commit(); !committed) return batch_failure(committed.error().text());
    return count;
}

}  // namespace mt::services::shortcuts
