#pragma once
// The clean-up stages' read adapter over the application's database slot, on the same slot
// access as the correction's store.

#include "services/cleanup/cleanup_store.h"
#include "services/correction/database_correction_store.h"

namespace mt::services::cleanup {

class DatabaseCleanupStore final : public CleanupStore {
public:
    explicit DatabaseCleanupStore(correction::DatabaseSlotAccess access) : access_(std::move(access)) {}

    std::expected<std::vector<DictionaryTermRow>, std::string> list_active_dictionary_terms() override;
    std::expected<std::vector<DictionaryTermRow>, std::string> load_active_dictionary_terms() override;
    std::expected<std::vector<ExpanderSnippetRow>, std::string> list_enabled_expander_snippets() override;
    std::expected<std::vector<std::string>, std::string> spoken_names_in_use() override;

private:
    correction::DatabaseSlotAccess access_;
};

}  // namespace mt::services::cleanup
