#pragma once
// The clean-up stages' read adapter over the application's database slot, on the same slot
// access as the correction's store.

#include "services/cleanup/cleanup_store.h"
#include "services/correction/database_correction_store.h"
#include "services/terms/dictionary_stamp.h"

#include <mutex>
#include <optional>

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
    // The user's rows are read by two stages of every take, and finding them means walking the
    // whole dictionary (tens of thousands of built-in rows): the rows are kept until the
    // dictionary's stamp changes.
    std::mutex listed_mutex_;
    std::optional<terms::DictionaryStamp> listed_stamp_;
    std::vector<DictionaryTermRow> listed_rows_;
};

}  // namespace mt::services::cleanup
