#pragma once
// The database reads that the clean-up stages need, as a small read adapter over the shared
// database slot. Each call takes the database lock, runs its query, copies the rows and
// releases the lock before returning, so no stage ever works on text (or reads the clipboard)
// while the lock is held. An empty slot answers every call with an error, which the stages
// treat as an empty list.

#include <expected>
#include <string>
#include <vector>

namespace mt::services::cleanup {

struct DictionaryTermRow {
    std::string id;
    std::string term;
    std::vector<std::string> alternatives;
    std::string category;
    bool use_in_prompt = false;
    bool user_modified = false;
};

struct ExpanderSnippetRow {
    std::string trigger;
    std::string expansion;
    bool case_sensitive = false;
    std::string spoken_name;  // empty: none
};

inline constexpr const char* kNoDatabaseOpen = "The database is not open.";

class CleanupStore {
public:
    virtual ~CleanupStore() = default;

    // The user's terms and the user-modified built-in terms in no or an active vocabulary
    // set, ordered by term.
    virtual std::expected<std::vector<DictionaryTermRow>, std::string>
    list_active_dictionary_terms() = 0;
    // Every term in no or an active vocabulary set, ordered by term.
    virtual std::expected<std::vector<DictionaryTermRow>, std::string>
    load_active_dictionary_terms() = 0;
    // Enabled text shortcuts, ordered by trigger.
    virtual std::expected<std::vector<ExpanderSnippetRow>, std::string>
    list_enabled_expander_snippets() = 0;
    // Normalised spoken names of the text shortcuts that have one, in no particular order.
    virtual std::expected<std::vector<std::string>, std::string> spoken_names_in_use() = 0;
};

}  // namespace mt::services::cleanup
