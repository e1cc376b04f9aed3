/*
 * Stands in for the database in clean-up tests. Every query goes through one helper, which counts
 * the read and then returns a copy of the rows the test has set, or a fixed error while `failing`
 * is on. The two dictionary queries share the same rows.
 */
#pragma once
// An in-memory database slot for the clean-up tests: rows set by the test, or a failing
// query.

#include <atomic>

#include "services/cleanup/cleanup_store.h"

namespace mt::services::cleanup::testing {

class FakeCleanupStore final : public CleanupStore {
public:
    std::vector<DictionaryTermRow> terms;
    std::vector<ExpanderSnippetRow> snippets;
    std::vector<std::string> spoken_names;
    bool failing = false;
    std::atomic<int> reads{0};

    std::expected<std::vector<DictionaryTermRow>, std::string> list_active_dictionary_terms() override {
        return answer(terms);
    }
    std::expected<std::vector<DictionaryTermRow>, std::string> load_active_dictionary_terms() override {
        return answer(terms);
    }
    std::expected<std::vector<ExpanderSnippetRow>, std::string> list_enabled_expander_snippets() override {
        return answer(snippets);
    }
    std::expected<std::vector<std::string>, std::string> spoken_names_in_use() override {
        return answer(spoken_names);
    }

private:
    template <class T>
    std::expected<T, std::string> answer(const T& rows) {
        // Counted before the failure check, so a failed query is a read too.
        ++reads;
        if (failing) return std::unexpected(std::string("no such table: dictionary"));
        return rows;
    }
};

inline DictionaryTermRow term_row(std::string term, bool use_in_prompt = false) {
    DictionaryTermRow row;
    // Built before `term` is moved from on the next line; the other order would lose the name.
    row.id = "user-" + term;
    row.term = std::move(term);
    row.use_in_prompt = use_in_prompt;
    return row;
}

}  // namespace mt::services::cleanup::testing
