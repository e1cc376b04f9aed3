#pragma once
// The process-wide term index: one index is kept, handed to every correction stage and to the
// live-typing chain, and rebuilt only when the database slot, the edition or the dictionary's
// change stamp differs from those it was built for.

#include <memory>
#include <optional>
#include <string_view>

#include "services/correction/correction_store.h"
#include "services/correction/term_index.h"

namespace mt::services::correction {

using SharedTermIndex = std::shared_ptr<const TermIndex>;

// Nothing without an open database or when the stamp or the rows cannot be read. The store
// object stands for the slot: the application keeps one store per database slot.
SharedTermIndex term_index_for_edition(CorrectionStore& store, std::optional<std::string_view> edition);

// The same, built from `rows` when the cache does not hold it: the active rows as the store gave
// them after `stamp` was read, which spares a caller that has them a second read.
SharedTermIndex term_index_for_edition(CorrectionStore& store,
                                       std::optional<std::string_view> edition,
                                       const terms::DictionaryStamp& stamp,
                                       const terms::ActiveRows& rows);

// Builds the index from active rows as the cache does, without touching the cache.
std::unique_ptr<TermIndex> build_edition_term_index(const std::vector<DictionaryTerm>& rows,
                                                    std::optional<std::string_view> edition);
std::unique_ptr<TermIndex> build_edition_term_index(const terms::ActiveRows& rows,
                                                    std::optional<std::string_view> edition);

}  // namespace mt::services::correction
