#pragma once
// Learning from the user's edits of dictated text: recording the corrections found in an edit,
// the learned dictionary terms and prompt refresh that follow, and the commands that show and
// undo what was learned.

#include "services/database/database_error.h"
#include "services/database/learning_state.h"
#include "services/database/stored_records.h"
#include "services/dictionary/dictionary_links.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::dictionary {

struct LearningTargetSummary {
    std::string target;
    std::string state;
    std::int64_t count = 0;
    std::int64_t threshold = 0;
    friend bool operator==(const LearningTargetSummary&, const LearningTargetSummary&) = default;
};

struct LearnFromEditResult {
    std::int64_t recorded = 0;
    std::int64_t active = 0;
    std::vector<LearningTargetSummary> targets;
    friend bool operator==(const LearnFromEditResult&, const LearnFromEditResult&) = default;
};

// Aligns the texts before taking the database lock, then records the surviving pairs, refreshes
// the learned terms and reads the state under one hold; refreshes the recognition context after
// releasing it when the dictionary changed.
std::expected<LearnFromEditResult, std::string> learn_from_edit(const DictionaryLinks& links,
                                                                const std::string& original,
                                                                const std::string& edited);

std::expected<std::vector<LearningTarget>, std::string> get_learning_progress(
    const WithDatabase& with_database);

// Deletes the target's candidates, its learned row (unless edited) and its tombstone; the number
// of candidates deleted.
std::expected<std::int64_t, std::string> forget_learning_target(const DictionaryLinks& links,
                                                                const std::string& target);

// Deletes one candidate (and the dictionary row earlier versions added for it) in one
// transaction; true when a candidate was deleted.
std::expected<bool, DatabaseError> delete_correction_candidate(Database& database,
                                                               std::int64_t id);

std::expected<bool, std::string> delete_learned_correction(const WithDatabase& with_database,
                                                           std::int64_t id);

std::expected<std::vector<CorrectionCandidate>, std::string> get_learned_corrections(
    const WithDatabase& with_database);

// The replies' JSON forms.
void write_learn_from_edit_result(std::string& out, const LearnFromEditResult& result);
void write_learning_targets(std::string& out, const std::vector<LearningTarget>& targets);

}  // namespace mt::services::dictionary
