#pragma once
// The last step of a word-list import: the user's choices over the pending review, the rows
// classified again against the dictionary as it is now, and the taken rows written in one
// transaction (the own export through the dictionary merge, every other format through
// insert_import_rows). A failure writes nothing and keeps the review.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"
#include "services/dictionary/dictionary_links.h"
#include "services/vocab_import/import_review.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::vocab_import {

inline constexpr std::string_view kChooseACategory = "Choose a category.";

struct ImportChoice {
    std::string token;
    std::string category;
    bool use_in_prompt = false;
    std::optional<std::vector<std::uint64_t>> only;
    std::optional<std::string> set;
    bool restore_deleted = false;
    std::vector<std::uint64_t> excluded;
};

struct ImportApplyResult {
    std::uint64_t added = 0;
    std::uint64_t merged = 0;
    std::uint64_t already = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t deleted_skipped = 0;
    std::uint64_t restored = 0;
    std::uint64_t unticked = 0;
    std::uint64_t invalid = 0;
    std::vector<std::string> sets_created;
    std::uint64_t prompt_terms = 0;
};

struct ImportInsertCounts {
    std::vector<std::string> sets_created;
    std::uint64_t added = 0;
    std::uint64_t already = 0;
    std::uint64_t invalid = 0;
};

// (term with white space collapsed, lower-cased; set name lower-cased).
std::pair<std::string, std::string> import_pair_key(std::string_view term, std::string_view set);

// Adds the terms not yet held in their set, creating missing sets switched on, in one
// transaction that also raises the dictionary version when a set was created.
std::expected<ImportInsertCounts, DatabaseError> insert_import_rows(Database& database,
                                                                    const std::vector<DictionaryTerm>& terms);

std::expected<ImportApplyResult, std::string> vocab_import_apply(ImportReviewSlot& slot,
                                                                 const dictionary::DictionaryLinks& links,
                                                                 const ImportChoice& choice);

JsonValue import_apply_result_json(const ImportApplyResult& result);

}  // namespace mt::services::vocab_import
