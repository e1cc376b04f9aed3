/*
 * Builds the keys that planning compares a pack with, from the dictionary, the shortcuts and the
 * set names. The exclusion id goes into the first two queries, so rows of an earlier import never
 * reach the context; the set names are filtered afterwards in code. A failure in one of the
 * queries returns its error and drops what was gathered so far.
 */
#include "services/packs/pack_merge_context.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/packs/pack_registry.h"
#include "services/packs/pack_text.h"
#include "services/shortcuts/spoken_names.h"

namespace mt::services::packs {
namespace {

// Walks the rows of a running statement, handing each to `use`; the first failure ends it.
template <class Use>
std::expected<void, DatabaseError> for_each_row(Statement& statement, Use&& use) {
    for (;;) {
        auto row = statement.step();
        if (!row) return std::unexpected(row.error());
        // A step that succeeds without a row marks the end of the result.
        if (!*row) return {};
        if (auto used = use(statement); !used) return used;
    }
}

std::expected<void, DatabaseError> add_terms(Database& database, const std::string& exclusion,
                                             PackMergeContext& context) {
    auto statement = database.query(
        std::string(kDictionaryTermColumns) + "FROM dictionary WHERE pack_id != ?1", exclusion);
    if (!statement) return std::unexpected(statement.error());
    return for_each_row(*statement, [&](const Statement& row) -> std::expected<void, DatabaseError> {
        auto term = map_dictionary_row(row);
        if (!term) return std::unexpected(term.error());
        // Only a view into `term`, which lives until this callback returns; the containers store
        // their own strings.
        const std::string_view trimmed = trim_text(term->term);
        context.term_keys.insert(text_key(trimmed));
        for (const auto& alternative : term->alternatives) {
            std::string key = text_key(trim_text(alternative));
            if (key.empty()) continue;
            // try_emplace keeps the entry already there: if "Kubernetes" and then "Kube" both list
            // "k8s", the key goes on pointing to "Kubernetes".
            context.alternative_terms.try_emplace(std::move(key), trimmed);
        }
        return {};
    });
}

std::expected<void, DatabaseError> add_shortcuts(Database& database, const std::string& exclusion,
                                                 PackMergeContext& context) {
    // COALESCE turns a missing spoken name into the empty text, which the test on `normal` then
    // passes over.
    auto statement = database.query(
        "SELECT trigger, COALESCE(spoken_name, '') FROM expander_snippets WHERE pack_id != ?1",
        exclusion);
    if (!statement) return std::unexpected(statement.error());
    return for_each_row(*statement, [&](const Statement& row) -> std::expected<void, DatabaseError> {
        auto trigger = row.text(0);
        if (!trigger) return std::unexpected(trigger.error());
        auto spoken_name = row.text(1);
        if (!spoken_name) return std::unexpected(spoken_name.error());
        context.trigger_keys.insert(text_key(trim_text(*trigger)));
        std::string normal = shortcuts::normalize_spoken_name(*spoken_name);
        // The trigger is moved away here, so its own key has to be taken first.
        if (!normal.empty()) context.spoken_name_triggers[std::move(normal)] = std::move(*trigger);
        return {};
    });
}

}  // namespace

std::expected<PackMergeContext, DatabaseError> load_pack_merge_context(
    Database& database, const std::optional<PackSummary>& earlier) {
    // No row carries U+0000 as its pack id, so without an earlier import every row counts. The
    // id must be the one-character text: an empty one would leave out all of the user's rows.
    const std::string exclusion = earlier ? earlier->id : std::string(1, '\0');
    PackMergeContext context;
    if (auto terms = add_terms(database, exclusion, context); !terms) {
        return std::unexpected(terms.error());
    }
    if (auto shortcuts = add_shortcuts(database, exclusion, context); !shortcuts) {
        return std::unexpected(shortcuts.error());
    }
    // Set names the new import may use again. If the earlier import made "Cardiology" and "Renal"
    // and a term from outside the pack sits in "Renal", only "Cardiology" is freed and "Renal"
    // still counts as taken. Names are matched by key, as in the set list below.
    std::unordered_set<std::string> freed;
    if (earlier) {
        auto unused = count_set_terms_outside_pack(database, *earlier);
        if (!unused) return std::unexpected(unused.error());
        for (const auto& name : *unused) freed.insert(text_key(name));
    }
    auto names = database.query_text_values("SELECT name FROM vocab_sets");
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names) {
        std::string key = text_key(name);
        if (!freed.contains(key)) context.set_names.insert(std::move(key));
    }
    return context;
}

}  // namespace mt::services::packs
