#pragma once
// The learning state: for every corrected phrase whether it is learned, pending or removed, and
// which recognised texts it replaces from now on. Computed afresh from the correction
// candidates, the learned tombstones and the learned dictionary rows on every call; never
// stored.

#include "services/database/database_error.h"
#include "services/database/stored_records.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;
class Statement;

inline constexpr std::int64_t kLearningThreshold = 3;

struct LearningOriginal {
    std::int64_t id = 0;
    std::string original;
    std::int64_t count = 0;
    bool safe_alone = false;
    bool applies = false;
    friend bool operator==(const LearningOriginal&, const LearningOriginal&) = default;
};

struct LearningTarget {
    std::string target;
    std::int64_t count = 0;
    std::int64_t threshold = kLearningThreshold;
    std::string state;  // "removed", "learned" or "pending"
    bool by_total = false;
    std::vector<LearningOriginal> originals;
    std::string updated_at;
    friend bool operator==(const LearningTarget&, const LearningTarget&) = default;
};

std::expected<CorrectionCandidate, DatabaseError> map_correction_candidate_row(
    const Statement& row);

// Every candidate, most recently updated first.
std::expected<std::vector<CorrectionCandidate>, DatabaseError> list_correction_candidates(
    Database& database);

// The targets, the one of the most recently updated candidate first.
std::expected<std::vector<LearningTarget>, DatabaseError> load_learning_state(Database& database);

// The target of `phrase` (white space already collapsed) as load_learning_state finds it, read
// from its own rows alone; none when no candidate corrects to it.
std::expected<std::optional<LearningTarget>, DatabaseError> load_learning_target(Database& database,
                                                                                std::string_view phrase);

}  // namespace mt::services
