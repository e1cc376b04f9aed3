/*
 * Imports shortcuts in two steps, so that the checks need no database. prepare_snippet_import
 * sorts the records into new shortcuts and refused ones with a reason; import_prepared_snippets
 * then writes the first group in one transaction and decides for each record whether it is added,
 * a duplicate or incomplete. The counts and the refused records end up in one result, which
 * snippet_import_result_json turns into the reply.
 */
#include "services/shortcuts/shortcut_import.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/database/database.h"
#include "services/shortcuts/snippet_rows.h"
#include "services/shortcuts/snippet_rules.h"
#include "base/text/unicode.h"

namespace mt::services::shortcuts {
namespace {

std::unexpected<std::string> import_failure(const std::string& text) {
    return std::unexpected(fmt::format("Failed to import shortcuts: {}", text));
}

}  // namespace

PreparedImport prepare_snippet_import(const std::vector<ImportSnippetInput>& inputs) {
    PreparedImport prepared;
    for (const auto& input : inputs) {
        auto checked = validate_trigger(input.trigger);
        // Runs only when the trigger passed, so a record gets one reason at most, and the
        // trigger's comes first.
        if (checked) checked = validate_spoken_name(input.spoken_name);
        if (!checked) {
            prepared.rejected.push_back({input.trigger, checked.error()});
            continue;
        }
        auto snippet = new_expander_snippet(input.trigger, input.expansion, input.category, input.case_sensitive);
        // new_expander_snippet switches each shortcut on, so the imported flag has to be set after
        // it.
        snippet.enabled = input.enabled;
        snippet.spoken_name = clean_spoken_name(input.spoken_name);
        prepared.snippets.push_back(std::move(snippet));
    }
    return prepared;
}

std::expected<SnippetImportResult, std::string> import_prepared_snippets(Database& database,
                                                                         const PreparedImport& prepared) {
    // Begun before the names are read, so the reads that decide about a record and the inserts
    // that follow belong to the same transaction.
    auto transaction = Transaction::begin(database);
    if (!transaction) return import_failure(transaction.error().text());
    auto names = load_spoken_name_map(database);
    if (!names) return import_failure(names.error());
    auto insert = prepare_snippet_insert_or_ignore(database);
    if (!insert) return import_failure(insert.error().text());

    SnippetImportResult result;
    std::uint64_t incomplete = 0;
    for (const auto& prepared_snippet : prepared.snippets) {
        ExpanderSnippet snippet = prepared_snippet;
        // validate_trigger ignores outer white space but does not remove it. Trimming has to come
        // before the lookup and the insert, so that " ;sig " is compared and stored as ";sig".
        snippet.trigger = std::string(base::text::trim_white_space(snippet.trigger));
        // The expansion is not trimmed, so one made of spaces alone passes. Records skipped here
        // are counted but do not appear in the rejected list.
        if (snippet.trigger.empty() || snippet.expansion.empty()) {
            ++incomplete;
            continue;
        }
        // Asked before the spoken name is reserved, so a duplicate cannot claim a name that a
        // later record could use. It also sees the rows added earlier in this loop: a trigger
        // listed twice gives one added and one duplicate.
        auto taken = trigger_in_use(database, snippet.trigger);
        if (!taken) return import_failure(taken.error().text());
        if (*taken) {
            ++result.duplicates;
            continue;
        }
        auto reserved = reserve_spoken_name(*names, snippet.trigger, snippet.spoken_name);
        snippet.spoken_name = std::move(reserved.spoken_name);
        auto added = run_snippet_insert(*insert, snippet);
        if (!added) return import_failure(added.error().text());
        // The insert ignores a conflict instead of failing, so 0 rows still means a duplicate. A
        // dropped name is counted only for a shortcut that was really added.
        if (*added > 0) {
            ++result.added;
            if (reserved.dropped) ++result.spoken_names_dropped;
        } else {
            ++result.duplicates;
        }
    }
    if (auto committed = transaction->commit(); !committed) return import_failure(committed.error().text());
    result.rejected = prepared.rejected;
    // Can be larger than the rejected list: 2 refused records and 1 with an empty expansion give 3
    // invalid but 2 entries.
    result.invalid = result.rejected.size() + incomplete;
    return result;
}

nlohmann::ordered_json snippet_import_result_json(const SnippetImportResult& result) {
    // Starts as an array because a default JSON value is null; with no refused records the reply
    // holds [].
    nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
    for (const auto& row : result.rejected) {
        rejected.push_back({{"trigger", row.trigger}, {"reason", row.reason}});
    }
    return {{"added", result.added},
                                          {"duplicates", result.duplicates},
                                          {"invalid", result.invalid},
                                          {"spoken_names_dropped", result.spoken_names_dropped},
                                          {"rejected", std::move(rejected)}};
}

}  // namespace mt::services::shortcuts
