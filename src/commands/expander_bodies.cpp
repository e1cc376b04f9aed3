/*
 * Answers the requests on expander snippets: list, add, change, delete, import and seed. Each
 * function is given a callback that lends the database, and does its checks and its write inside
 * one such loan, so both see the same state. Single queries go through `query_database` and
 * `reply_to`; work with several steps goes through `with_open_database`. Rows that arrive as JSON
 * are parsed before the database is asked for, so malformed input fails without taking the lock.
 */
#include "commands/expander_bodies.h"

#include <fmt/format.h>

#include "services/database/database.h"
#include "services/database/record_json.h"
#include "services/database/shortcut_queries.h"
#include "services/shortcuts/shortcut_batch.h"
#include "services/shortcuts/shortcut_import.h"
#include "services/shortcuts/shortcut_seeding.h"
#include "services/shortcuts/snippet_rows.h"
#include "services/shortcuts/snippet_rules.h"
#include "base/text/unicode.h"

namespace mt::commands {
namespace {

namespace sc = services::shortcuts;
using services::Database;
using services::ExpanderSnippet;

// Worded as an argument error that names the command, so each caller must pass its own name. The
// result converts to a failed `BodyReply`.
std::unexpected<std::string> bad_rows(std::string_view command, const std::string& error) {
    return std::unexpected(fmt::format("invalid args `snippets` for command `{}`: {}", command, error));
}

// Runs `work(Database&) -> BodyReply` under the lock; "Database not initialized" without one.
template <class Work>
BodyReply with_open_database(const WithDatabase& with_database, Work&& work) {
    // Stays empty only if no database was lent, which is how that case is told from an error of
    // `work`, itself a filled reply. The callback must run before `with_database` returns, as it
    // writes to this local by reference.
    std::optional<BodyReply> reply;
    with_database([&](Database* database) {
        if (database != nullptr) reply.emplace(work(*database));
    });
    if (!reply) return database_not_initialized();
    return std::move(*reply);
}

// A count or a string error of a service, as a reply.
BodyReply count_reply(const std::expected<std::uint64_t, std::string>& count) {
    // Tests for an error, not for the number: a count of 0 is a normal answer.
    if (!count) return std::unexpected(count.error());
    return *count;
}

BodyReply snippet_reply(const ExpanderSnippet& snippet) {
    std::string out;
    services::write_expander_snippet_json(out, snippet);
    return json_text_reply(out);
}

}  // namespace

BodyReply get_expander_snippets(const WithDatabase& with_database) {
    return reply_to(query_database(with_database, [](Database& db) { return services::list_expander_snippets(db); }),
                    "Failed to get expander snippets: ", written_reply(services::serialize_expander_snippets));
}

// The insert comes last, so a bad trigger, a bad spoken name or a clash leaves the table
// untouched. The reply is the row as it was handed to the insert, with the cleaned spoken name.
BodyReply add_expander_snippet(const WithDatabase& with_database, const std::string& trigger,
                               const std::string& expansion, const std::string& category, bool case_sensitive,
                               const std::optional<std::string>& spoken_name) {
    return with_open_database(with_database, [&](Database& db) -> BodyReply {
        const std::string spoken = spoken_name.value_or("");
        if (auto checked = sc::validate_trigger(trigger); !checked) return std::unexpected(checked.error());
        if (auto checked = sc::validate_spoken_name(spoken); !checked) return std::unexpected(checked.error());
        auto snippet = sc::new_expander_snippet(trigger, expansion, category, case_sensitive, db.now());
        // No id is given to leave out of the comparison, since the new row is not stored yet.
        auto cleaned = sc::check_spoken_name_clash(db, spoken, std::nullopt);
        if (!cleaned) return std::unexpected(cleaned.error());
        snippet.spoken_name = std::move(*cleaned);
        if (auto inserted = sc::insert_expander_snippet(db, snippet); !inserted) {
            return database_failure("Failed to add snippet: ", inserted.error());
        }
        return snippet_reply(snippet);
    });
}

// Replaces the whole row except its id and creation time. An absent `spoken_name` keeps the stored
// one; a given one, even if empty, goes through the clash check and takes its place.
BodyReply update_expander_snippet(const WithDatabase& with_database, const std::string& id,
                                  const std::string& trigger, const std::string& expansion,
                                  const std::string& category, bool case_sensitive, bool enabled,
                                  const std::optional<std::string>& spoken_name) {
    using base::text::trim_white_space;
    return with_open_database(with_database, [&](Database& db) -> BodyReply {
        auto snippets = services::list_expander_snippets(db);
        if (!snippets) return database_failure("Failed to get snippets: ", snippets.error());
        const auto stored = std::find_if(snippets->begin(), snippets->end(),
                                         [&](const ExpanderSnippet& s) { return s.id == id; });
        // An unknown id is an error; no row is added for it.
        if (stored == snippets->end()) return std::unexpected(fmt::format("Snippet not found: {}", id));
        // Unchanged values are not checked again, so a stored value that breaks today's rule
        // can stay while other fields change.
        if (trim_white_space(trigger) != trim_white_space(stored->trigger)) {
            if (auto checked = sc::validate_trigger(trigger); !checked) return std::unexpected(checked.error());
        }
        std::string spoken = stored->spoken_name;
        if (spoken_name) {
            if (trim_white_space(*spoken_name) != trim_white_space(stored->spoken_name)) {
                if (auto checked = sc::validate_spoken_name(*spoken_name); !checked) {
                    return std::unexpected(checked.error());
                }
            }
            // Runs even for an unchanged name, unlike the rule check above. The row's own id is
            // passed so that it does not clash with itself.
            auto cleaned = sc::check_spoken_name_clash(db, *spoken_name, std::string_view(id));
            if (!cleaned) return std::unexpected(cleaned.error());
            spoken = std::move(*cleaned);
        }
        // Filled by position, with several strings side by side, so a swapped pair would still
        // compile. The trigger is passed on as given, not trimmed.
        ExpanderSnippet row{stored->id, trigger, expansion, category, case_sensitive, enabled,
                            stored->created_at, std::move(spoken)};
        if (auto updated = sc::update_expander_snippet_row(db, row); !updated) {
            return database_failure("Failed to update snippet: ", updated.error());
        }
        return nullptr;
    });
}

BodyReply delete_expander_snippet(const WithDatabase& with_database, const std::string& id) {
    return reply_to(query_database(with_database,
                                   [&](Database& db) { return sc::delete_expander_snippet_row(db, id); }),
                    "Failed to delete snippet: ");
}

BodyReply import_expander_snippets(const WithDatabase& with_database, const nlohmann::json& snippets) {
    auto inputs = sc::read_import_snippet_inputs(snippets);
    if (!inputs) return bad_rows("import_expander_snippets", inputs.error());
    // Done before the database is borrowed, which keeps the lock to the import itself.
    const auto prepared = sc::prepare_snippet_import(*inputs);
    return with_open_database(with_database, [&](Database& db) -> BodyReply {
        auto result = sc::import_prepared_snippets(db, prepared);
        if (!result) return std::unexpected(result.error());
        return sc::snippet_import_result_json(*result);
    });
}

BodyReply seed_preloaded_snippets(const WithDatabase& with_database, const std::string& set_name,
                                  const nlohmann::json& snippets) {
    auto inputs = sc::read_batch_snippet_inputs(snippets);
    if (!inputs) return bad_rows("seed_preloaded_snippets", inputs.error());
    std::vector<ExpanderSnippet> rows;
    for (const auto& input : *inputs) {
        // A row that fails validation is dropped without an error: of five inputs with two bad
        // ones, three are seeded. Only unreadable JSON fails the whole call.
        if (auto row = sc::validate_seed_snippet(input)) rows.push_back(std::move(*row));
    }
    return with_open_database(with_database,
                              [&](Database& db) { return count_reply(sc::seed_snippets(db, set_name, rows)); });
}

BodyReply batch_add_expander_snippets(const WithDatabase& with_database, const nlohmann::json& snippets) {
    auto inputs = sc::read_batch_snippet_inputs(snippets);
    if (!inputs) return bad_rows("batch_add_expander_snippets", inputs.error());
    // Unlike seeding, the inputs are passed on unfiltered, so any check of single rows is up to
    // `batch_add_snippets`.
    return with_open_database(with_database,
                              [&](Database& db) { return count_reply(sc::batch_add_snippets(db, *inputs)); });
}

}  // namespace mt::commands
