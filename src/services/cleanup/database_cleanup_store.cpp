/*
 * Serves the clean-up stages' dictionary, snippet and spoken-name reads from the shared database
 * slot. Each method hands a query to read_slot, which runs it inside the slot access and returns
 * either the copied rows or an error string. Only list_active_dictionary_terms keeps its rows
 * between calls, guarded by its own mutex and checked against the dictionary's stamp; the other
 * reads query the database again on each call.
 */
#include "services/cleanup/database_cleanup_store.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/database/shortcut_queries.h"
#include "services/shortcuts/spoken_names.h"
#include "services/terms/dictionary_stamp.h"

namespace mt::services::cleanup {
namespace {

// Runs one query under the slot's lock and copies its rows out; an empty slot answers
// kNoDatabaseOpen, a database error its display text.
template <class Value, class Query>
std::expected<Value, std::string> read_slot(const correction::DatabaseSlotAccess& access, Query&& query) {
    // The error is the starting value, so a null database needs no branch of its own: the query is
    // skipped and this answer stands.
    std::expected<Value, std::string> result = std::unexpected(std::string(kNoDatabaseOpen));
    access([&](Database* database) {
        if (database != nullptr) result = query(*database);
    });
    return result;
}

// Moves the strings out of the rows it is given, so pass only a result that is not read
// afterwards; both callers here pass a temporary.
template <class Rows>
std::expected<std::vector<DictionaryTermRow>, std::string> term_rows(Rows&& rows) {
    if (!rows) return std::unexpected(rows.error().text());
    std::vector<DictionaryTermRow> out;
    out.reserve(rows->size());
    for (auto& term : *rows) {
        out.push_back({std::move(term.id), std::move(term.term), std::move(term.alternatives), std::move(term.category),
                       term.use_in_prompt, term.user_modified});
    }
    return out;
}

}  // namespace

std::expected<std::vector<DictionaryTermRow>, std::string> DatabaseCleanupStore::list_active_dictionary_terms() {
    return read_slot<std::vector<DictionaryTermRow>>(
        access_, [this](Database& db) -> std::expected<std::vector<DictionaryTermRow>, std::string> {
            // The stamp is read before the rows and in the same slot access, so the kept rows are
            // never filed under a stamp newer than they are.
            auto stamp = terms::read_dictionary_stamp(db);
            std::lock_guard lock(listed_mutex_);
            // An empty listed_stamp_ never equals a real stamp, so the first call, and a call
            // after a reset, goes on to the query.
            if (stamp && listed_stamp_ == *stamp) return listed_rows_;
            auto rows = term_rows(services::list_active_dictionary_terms(db));
            // Without both the rows and a stamp nothing can be kept. Clearing the stamp is enough
            // to retire the old rows, because listed_rows_ is only returned after a stamp match.
            if (!rows || !stamp) {
                listed_stamp_.reset();
                return rows;
            }
            listed_stamp_ = *stamp;
            // A copy stays here for later calls, and the caller gets a vector of its own.
            listed_rows_ = *rows;
            return rows;
        });
}

std::expected<std::vector<DictionaryTermRow>, std::string> DatabaseCleanupStore::load_active_dictionary_terms() {
    return read_slot<std::vector<DictionaryTermRow>>(
        access_, [](Database& db) { return term_rows(terms::load_active_dictionary_terms(db)); });
}

std::expected<std::vector<ExpanderSnippetRow>, std::string> DatabaseCleanupStore::list_enabled_expander_snippets() {
    return read_slot<std::vector<ExpanderSnippetRow>>(
        access_, [](Database& db) -> std::expected<std::vector<ExpanderSnippetRow>, std::string> {
            auto snippets = services::list_enabled_expander_snippets(db);
            if (!snippets) return std::unexpected(snippets.error().text());
            std::vector<ExpanderSnippetRow> rows;
            rows.reserve(snippets->size());
            for (auto& snippet : *snippets) {
                rows.push_back({std::move(snippet.trigger), std::move(snippet.expansion), snippet.case_sensitive,
                                std::move(snippet.spoken_name)});
            }
            return rows;
        });
}

std::expected<std::vector<std::string>, std::string> DatabaseCleanupStore::spoken_names_in_use() {
    return read_slot<std::vector<std::string>>(access_,
                                               [](Database& db) { return shortcuts::spoken_names_in_use(db); });
}

}  // namespace mt::services::cleanup
