#pragma once
// The one way a batch of terms from outside (imports, document terms, a restored backup) joins
// the dictionary without repeats: a term already held in the same place only gains the
// mis-hearings it lacks; any other term becomes a new user term. One transaction per batch.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::dictionary {

struct TermMergeCounts {
    std::uint64_t added = 0;
    std::uint64_t merged = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t invalid = 0;
    friend bool operator==(const TermMergeCounts&, const TermMergeCounts&) = default;
};

// Where a term sits: trimmed and lower-cased term, category ("medical" read as "healthcare"),
// lower-cased set name.
struct TermMergeKey {
    std::string term;
    std::string category;
    std::string set;
    friend bool operator==(const TermMergeKey&, const TermMergeKey&) = default;
};

TermMergeKey term_merge_key(std::string_view term, std::string_view category,
                            std::string_view set_name);

// Reads `id`, `term`, `alternatives`, `category`, `use_in_prompt`, `specialty` and `vocab_set`
// of each record. The caller holds the database lock; on failure nothing of the batch stays.
// Sends no change signal.
std::expected<TermMergeCounts, DatabaseError> merge_terms_into_dictionary(
    Database& database, const std::vector<DictionaryTerm>& terms);

// {"added":…,"merged":…,"unchanged":…,"invalid":…}, compact.
void write_term_merge_counts(std::string& out, const TermMergeCounts& counts);

}  // namespace mt::services::dictionary
