#pragma once
// Many terms written in one transaction under the stable ids of built-in terms: a new id is
// added, a known one refreshed unless the user edited it. Tombstones are not consulted, so a
// deleted built-in term given here comes back; no change signal is sent.

#include "services/history/database_access.h"
#include "services/terms/batch_term_input.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace mt::services::dictionary {

// The number of entries whose statement ran without error; a failing entry is logged and
// skipped.
std::expected<std::int64_t, std::string> batch_add_dictionary_terms(
    const WithDatabase& with_database, const std::vector<terms::BatchTermInput>& entries);

}  // namespace mt::services::dictionary
