#pragma once
// The correction stages' read adapter over the application's database slot.

#include <functional>

#include "services/correction/correction_store.h"

namespace mt::services {
class Database;
}

namespace mt::services::correction {

// Runs `work` with the database slot locked; the pointer is null when no database is open.
// The application wires it to its database cell; tests to a local mutex and connection.
using DatabaseSlotAccess = std::function<void(const std::function<void(Database*)>& work)>;

class DatabaseCorrectionStore final : public CorrectionStore {
public:
    explicit DatabaseCorrectionStore(DatabaseSlotAccess access) : access_(std::move(access)) {}

    bool is_open() override;
    std::expected<std::vector<DictionaryTerm>, std::string> list_active_dictionary_terms() override;
    std::expected<std::vector<DictionaryTerm>, std::string> load_active_dictionary_terms() override;
    std::expected<terms::ActiveRows, std::string> load_active_rows() override;
    std::expected<std::int64_t, std::string> count_terms_in_category(std::string_view category) override;
    std::expected<terms::DictionaryStamp, std::string> read_dictionary_stamp() override;
    std::expected<terms::LearningStamp, std::string> read_learning_stamp() override;
    std::expected<std::vector<LearningTarget>, std::string> load_learning_state() override;
    std::expected<bool, std::string> term_exists_elsewhere(std::string_view term) override;

private:
    DatabaseSlotAccess access_;
};

}  // namespace mt::services::correction
