/*
 * Carries a dictionary change to what depends on it. One function raises a stored version number.
 * Another builds the prompt text from the active terms, through two callbacks that turn database
 * rows into the shapes the prompt code works on. The last runs that build under the database lock
 * and then gives the text to the engine, so the two locks are taken one after the other and not
 * nested.
 */
#include "services/dictionary/recognition_context.h"

#include "services/correction/prompt_terms.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/engines/speech_engine.h"
#include "services/engines/whisper_prompt.h"

#include <optional>

namespace mt::services::dictionary {

std::expected<void, DatabaseError> bump_dictionary_version(Database& database) {
    auto bumped = database.execute("UPDATE dictionary_version SET version = version + 1 WHERE id = 1");
    if (!bumped) return std::unexpected(bumped.error());
    return {};
}

std::expected<std::string, std::string> read_prompt_terms(Database& database) {
    PromptTermSources sources{
        .list_active_terms = [](Database& connection)
            -> std::expected<std::vector<PromptDictionaryTerm>, std::string> {
            auto rows = list_active_prompt_candidates(connection);
            if (!rows) return std::unexpected(rows.error().text());
            std::vector<PromptDictionaryTerm> terms;
            terms.reserve(rows->size());
            for (auto& row : *rows) {
                // The rows are local to this callback, so their strings can be moved out. The
                // values must stay in the member order of PromptDictionaryTerm.
                terms.push_back({std::move(row.id), std::move(row.term), row.use_in_prompt,
                                 std::move(row.alternatives)});
            }
            return terms;
        },
        .build_recognition_prompt = [](const std::vector<PromptDictionaryTerm>& terms) {
            std::vector<DictionaryTerm> rows;
            rows.reserve(terms.size());
            for (const auto& term : terms) {
                rows.push_back({.id = term.id,
                                .term = term.term,
                                .alternatives = term.alternatives,
                                .use_in_prompt = term.use_in_prompt});
            }
            return correction::build_recognition_prompt(rows);
        },
    };
    return load_prompt_terms(database, sources);
}

std::expected<std::string, std::string> update_recognition_context(const DictionaryLinks& links) {
    // The result has two layers: the outer one fails when there is no database to query, the inner
    // one carries the error of read_prompt_terms. Hence the double dereference below.
    auto prompt = query_database(links.with_database, read_prompt_terms);
    if (!prompt) return std::unexpected(std::string(kDatabaseNotInitialized));
    if (!*prompt) return std::unexpected(prompt->error());
    // The database lock is released here; the engine lock is taken on its own.
    const std::string& text = **prompt;
    links.with_engine([&](SpeechEngine* engine) {
        // Without a loaded engine the call still succeeds and returns the text.
        if (engine == nullptr) return;
        engine->set_prompt_terms(text.empty() ? std::nullopt : std::optional<std::string>(text));
    });
    return text;
}

}  // namespace mt::services::dictionary
