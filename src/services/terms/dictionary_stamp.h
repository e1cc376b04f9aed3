#pragma once
// The dictionary's change stamp and the two dictionary reads that go with it: every cache built
// from dictionary data keeps the stamp it was built at and rebuilds when a fresh stamp differs.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

namespace mt::services {
class Database;
}

namespace mt::services::terms {

struct DictionaryStamp {
    std::int64_t version = 0;    // the dictionary version, 0 without a version row
    std::int64_t count = 0;      // rows of `dictionary`
    std::int64_t max_rowid = 0;  // 0 for an empty table
    friend bool operator==(const DictionaryStamp&, const DictionaryStamp&) = default;
};

std::expected<DictionaryStamp, DatabaseError> read_dictionary_stamp(Database& database);

// What the learning state is computed from besides the dictionary rows: the correction
// candidates and the learned tombstones. Together with the dictionary stamp it tells whether
// the learned corrections may have changed.
struct LearningStamp {
    std::int64_t candidates = 0;
    std::int64_t max_id = 0;
    std::int64_t occurrences = 0;
    std::int64_t text_bytes = 0;
    std::string last_update;
    std::int64_t learned_tombstones = 0;
    friend bool operator==(const LearningStamp&, const LearningStamp&) = default;
};

std::expected<LearningStamp, DatabaseError> read_learning_stamp(Database& database);

// Every term in no set or in a switched-on set, ordered by term.
std::expected<std::vector<DictionaryTerm>, DatabaseError> load_active_dictionary_terms(Database& database);

std::expected<std::int64_t, DatabaseError> count_terms_in_category(Database& database,
                                                                   std::string_view category);

}  // namespace mt::services::terms
