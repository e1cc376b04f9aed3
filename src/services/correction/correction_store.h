#pragma once
// The database reads of the correction stages, as a small read adapter over the shared
// database slot. Each call takes the database lock, runs its queries, copies the rows and
// releases the lock, so no stage works on text while it holds the lock. An empty slot answers
// every call with an error, which the stages treat as no data.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/learning_state.h"
#include "services/database/stored_records.h"
#include "services/terms/dictionary_stamp.h"
#include "services/terms/listed_row_reader.h"

namespace mt::services::correction {

class CorrectionStore {
public:
    virtual ~CorrectionStore() = default;

    virtual bool is_open() = 0;
    // The user's terms and the user-modified built-in terms in no or an active set, by term.
    virtual std::expected<std::vector<DictionaryTerm>, std::string> list_active_dictionary_terms() = 0;
    // Every term in no or an active set, by term.
    virtual std::expected<std::vector<DictionaryTerm>, std::string> load_active_dictionary_terms() = 0;
    // The same rows with the edition lists that stand whole left unread; by default every row.
    virtual std::expected<terms::ActiveRows, std::string> load_active_rows() {
        auto rows = load_active_dictionary_terms();
        if (!rows) return std::unexpected(rows.error());
        terms::ActiveRows apart;
        apart.others = std::move(*rows);
        return apart;
    }
    virtual std::expected<std::int64_t, std::string> count_terms_in_category(std::string_view category) = 0;
    virtual std::expected<terms::DictionaryStamp, std::string> read_dictionary_stamp() = 0;
    virtual std::expected<terms::LearningStamp, std::string> read_learning_stamp() = 0;
    virtual std::expected<std::vector<LearningTarget>, std::string> load_learning_state() = 0;
    virtual std::expected<bool, std::string> term_exists_elsewhere(std::string_view term) = 0;
};

}  // namespace mt::services::correction
