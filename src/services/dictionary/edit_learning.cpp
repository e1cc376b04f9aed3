/*
 * Records the corrections found in a user's edit, brings the learned dictionary terms up to date
 * with them, and shows or undoes the outcome. learn_from_edit gets its pairs from the alignment
 * code and hands them to record_and_refresh, which writes candidates, refreshes the learned terms
 * and summarises the reloaded state. Undoing deletes candidates, and forgetting a whole target
 * also clears its learned row and tombstone. Inner helpers mostly return DatabaseError, which the
 * outer functions turn into text that names the failed step. The recognition context is refreshed
 * outside the database callback.
 */
#include "services/dictionary/edit_learning.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "services/database/learned_dictionary.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/edit_alignment.h"
#include "services/dictionary/recognition_context.h"
#include "services/dictionary/vocab_sets.h"
#include "services/history/correction_counting.h"
#include "base/json_writer.h"
#include "services/terms/dictionary_stamp.h"
#include "base/text/unicode.h"
#include "services/text/word_tests.h"

#include <algorithm>

namespace mt::services::dictionary {
namespace {

using correction::CorrectionPair;

// Carries the reply out of the database callback together with the flag that decides whether the
// recognition context needs a refresh.
struct Learned {
    LearnFromEditResult result;
    bool dictionary_changed = false;
};

// Step 8: a caps-only fix is dropped when the user keeps the corrected word in a row of their own.
std::expected<void, std::string> drop_kept_capitals(Database& database,
                                                    std::vector<CorrectionPair>& pairs) {
    std::vector<CorrectionPair> kept;
    kept.reserve(pairs.size());
    for (auto& pair : pairs) {
        // Only a caps-only pair costs a lookup; other pairs pass straight through. A failed lookup
        // ends the learning before any candidate has been written.
        if (text::is_caps_only_fix(pair.from, pair.to)) {
            auto exists = term_exists_elsewhere(database, pair.to);
            if (!exists) return failure("Failed to read dictionary: ", exists.error());
            if (*exists) continue;
        }
        kept.push_back(std::move(pair));
    }
    // The survivors keep their order, which later sets the order of the targets in the reply.
    pairs = std::move(kept);
    return {};
}

bool stamp_changed(const std::expected<terms::DictionaryStamp, DatabaseError>& before,
                   const std::expected<terms::DictionaryStamp, DatabaseError>& after) {
    // A stamp readable on only one side counts as a change, since a needless refresh costs less
    // than a missed one. When neither could be read, the dictionary counts as unchanged.
    if (before.has_value() != after.has_value()) return true;
    return before && *before != *after;
}

// Reports on this edit's pairs only, although `targets` holds the whole learning state. Two pairs
// leading to the same target, of which one applies, give recorded 2, active 1 and a single entry
// in the reply's targets.
LearnFromEditResult summarise(const std::vector<CorrectionPair>& pairs,
                              const std::vector<LearningTarget>& targets) {
    LearnFromEditResult result;
    result.recorded = static_cast<std::int64_t>(pairs.size());
    for (const auto& pair : pairs) {
        // The state is searched by the space-normalised text. A pair whose target is not found
        // there still counts as recorded but adds nothing else.
        const std::string target_text = normalize_spaces(pair.to);
        const auto target = std::find_if(targets.begin(), targets.end(),
                                         [&](const LearningTarget& t) { return t.target == target_text; });
        if (target == targets.end()) continue;
        const std::string_view from = base::text::trim_white_space(pair.from);
        // The heard form is compared trimmed and without regard to ASCII case. An original that is
        // known but does not apply leaves the active count as it is.
        const bool applies = std::any_of(
            target->originals.begin(), target->originals.end(), [&](const LearningOriginal& o) {
                return o.applies && base::text::equals_ascii_ci(o.original, from);
            });
        if (applies) ++result.active;
        // The reply is searched before adding, so a target appears once, at the place of its first
        // pair.
        const bool listed = std::any_of(result.targets.begin(), result.targets.end(),
                                        [&](const auto& s) { return s.target == target_text; });
        if (!listed) {
            result.targets.push_back(
                {target->target, target->state, target->count, target->threshold});
        }
    }
    return result;
}

// The order matters: candidates are written first so that the refresh can see them, the two stamps
// enclose the refresh alone, and the state is loaded last so that the reply shows the counts and
// states after this edit.
std::expected<Learned, std::string> record_and_refresh(Database& database,
                                                       std::vector<CorrectionPair> pairs) {
    if (auto dropped = drop_kept_capitals(database, pairs); !dropped) {
        return std::unexpected(dropped.error());
    }
    // With no pair left, the refresh is skipped and the reply is all zeros with the dictionary
    // unchanged.
    if (pairs.empty()) return Learned{};
    for (const auto& pair : pairs) {
        if (auto recorded = upsert_correction_candidate(database, pair.from, pair.to); !recorded) {
            return failure("Failed to record correction: ", recorded.error());
        }
    }
    // An unreadable stamp does not stop the learning; the error is kept in the value for
    // stamp_changed to judge.
    const auto before = terms::read_dictionary_stamp(database);
    if (auto refreshed = refresh_learned_dictionary(database); !refreshed) {
        return failure("Failed to learn: ", refreshed.error());
    }
    const auto after = terms::read_dictionary_stamp(database);
    auto targets = load_learning_state(database);
    if (!targets) return failure("Failed to read learning: ", targets.error());
    return Learned{summarise(pairs, *targets), stamp_changed(before, after)};
}

// Expects a target that is already space-normalised, because each candidate's corrected text is
// normalised and then compared with it exactly.
std::expected<std::int64_t, DatabaseError> forget(Database& database, const std::string& target) {
    auto candidates = list_correction_candidates(database);
    if (!candidates) return std::unexpected(candidates.error());
    std::int64_t deleted = 0;
    for (const auto& candidate : *candidates) {
        if (normalize_spaces(candidate.corrected) != target) continue;
        // Going through this function also removes a dictionary row that was added for the
        // candidate. The count rises only when a candidate row was really deleted.
        auto removed = delete_correction_candidate(database, candidate.id);
        if (!removed) return std::unexpected(removed.error());
        if (*removed) ++deleted;
    }
    // The id is derived from the target text, so the learned row and its tombstone are found
    // without a search. COALESCE makes a null flag count as unmodified, while a row the user has
    // edited stays.
    const std::string learned_id = learned_term_id(target);
    if (auto row = database.execute(
            "DELETE FROM dictionary WHERE id = ?1 AND COALESCE(user_modified, 0) = 0", learned_id);
        !row) {
        return std::unexpected(row.error());
    }
    // A tombstone left behind would keep the forgotten target from being learned again later.
    if (auto tombstone =
            database.execute("DELETE FROM dictionary_tombstones WHERE id = ?1", learned_id);
        !tombstone) {
        return std::unexpected(tombstone.error());
    }
    return deleted;
}

// What was learned is already stored at this point, so a failed refresh is only logged and the
// caller still gets its result.
void refresh_context_after_learning(const DictionaryLinks& links) {
    if (auto context = update_recognition_context(links); !context) {
        log::warn(kDictionaryCommandsLogTarget, "Recognition context refresh after learning failed: {}",
                  context.error());
    }
}

}  // namespace

std::expected<LearnFromEditResult, std::string> learn_from_edit(const DictionaryLinks& links,
                                                                const std::string& original,
                                                                const std::string& edited) {
    // An edit without usable pairs is not an error: the empty list goes on to the database step
    // and comes back as a reply of zeros.
    auto pairs = learnable_edit_pairs(original, edited);
    if (!pairs) return std::unexpected(pairs.error());
    auto learned = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<Learned, std::string> {
            // The pairs are moved out here, so the callback must run no more than once.
            return record_and_refresh(database, std::move(*pairs));
        });
    if (!learned) return std::unexpected(learned.error());
    if (learned->dictionary_changed) refresh_context_after_learning(links);
    return std::move(learned->result);
}

std::expected<std::vector<LearningTarget>, std::string> get_learning_progress(
    const WithDatabase& with_database) {
    return with_open_database(
        with_database,
        [](Database& database) -> std::expected<std::vector<LearningTarget>, std::string> {
            auto targets = load_learning_state(database);
            if (!targets) return failure("Failed to read learning: ", targets.error());
            return std::move(*targets);
        });
}

std::expected<std::int64_t, std::string> forget_learning_target(const DictionaryLinks& links,
                                                                const std::string& target) {
    const std::string phrase = normalize_spaces(target);
    auto deleted = with_open_database(
        links.with_database, [&](Database& database) -> std::expected<std::int64_t, std::string> {
            // A blank target deletes nothing and answers 0, but the context refresh below still
            // runs.
            if (phrase.empty()) return 0;
            auto count = forget(database, phrase);
            if (!count) return failure("Failed to forget: ", count.error());
            return *count;
        });
    if (!deleted) return deleted;
    // Unlike after learning, a failed refresh is returned as the error of the whole call, although
    // the deletions have been made by then.
    if (auto context = update_recognition_context(links); !context) {
        return std::unexpected(context.error());
    }
    return deleted;
}

std::expected<bool, DatabaseError> delete_correction_candidate(Database& database,
                                                               std::int64_t id) {
    auto transaction = Transaction::begin(database);
    if (!transaction) return std::unexpected(transaction.error());
    // The candidate is read before it is deleted because its two texts are the only link to the
    // dictionary row added for it.
    auto statement = database.query(
        "SELECT original, corrected, auto_added FROM correction_candidates WHERE id = ?1", id);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // An unknown id skips this block; the delete below then removes nothing and the answer is
    // false.
    if (*row) {
        RowReader read(*statement);
        const std::string original = read.text(0);
        const std::string corrected = read.text(1);
        const bool auto_added = read.int64(2) != 0;
        // One check covers all three reads and must come before their values are used to choose a
        // row to delete.
        if (read.error()) return std::unexpected(*read.error());
        if (auto_added) {
            // The alternatives are compared as JSON text, so the list must hold exactly this one
            // original. A row that has since gained a second alternative, another category or a
            // place in the prompt no longer matches and stays.
            auto removed = database.execute(
                "DELETE FROM dictionary WHERE category = 'general' AND use_in_prompt = 0 "
                "AND term = ?1 AND alternatives = ?2",
                corrected, base::string_list_json({original}));
            if (!removed) return std::unexpected(removed.error());
        }
    }
    auto deleted = database.execute("DELETE FROM correction_candidates WHERE id = ?1", id);
    if (!deleted) return std::unexpected(deleted.error());
    // The commit is reached only when both deletes succeeded; an earlier error returns without it.
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return *deleted > 0;
}

std::expected<bool, std::string> delete_learned_correction(const WithDatabase& with_database,
                                                           std::int64_t id) {
    return with_open_database(with_database, [&](Database& database) -> std::expected<bool, std::string> {
        auto deleted = delete_correction_candidate(database, id);
        if (!deleted) return failure("Failed to delete learned correction: ", deleted.error());
        return *deleted;
    });
}

std::expected<std::vector<CorrectionCandidate>, std::string> get_learned_corrections(
    const WithDatabase& with_database) {
    return with_open_database(
        with_database,
        [](Database& database) -> std::expected<std::vector<CorrectionCandidate>, std::string> {
            auto candidates = list_correction_candidates(database);
            if (!candidates) return failure("Failed to get learned corrections: ", candidates.error());
            return std::move(*candidates);
        });
}

void write_learn_from_edit_result(std::string& out, const LearnFromEditResult& result) {
    base::JsonObjectWriter object(out);
    // The reply reads like {"recorded":2,"active":1,"targets":[...]}, with the array appended into
    // the still open object.
    object.integer("recorded", result.recorded).integer("active", result.active);
    base::append_json_array(object.member("targets"), result.targets,
                            [](std::string& o, const LearningTargetSummary& s) {
                                base::JsonObjectWriter(o)
                                    .text("target", s.target)
                                    .text("state", s.state)
                                    .integer("count", s.count)
                                    .integer("threshold", s.threshold);
                            });
}

void write_learning_targets(std::string& out, const std::vector<LearningTarget>& targets) {
    base::append_json_array(out, targets, [](std::string& o, const LearningTarget& target) {
        // The writer has a name here because the nested array interrupts the chain: updated_at is
        // added to the same object after the originals.
        base::JsonObjectWriter object(o);
        object.text("target", target.target)
            .integer("count", target.count)
            .integer("threshold", target.threshold)
            .text("state", target.state)
            .boolean("by_total", target.by_total);
        base::append_json_array(object.member("originals"), target.originals,
                                [](std::string& oo, const LearningOriginal& original) {
                                    base::JsonObjectWriter(oo)
                                        .integer("id", original.id)
                                        .text("original", original.original)
                                        .integer("count", original.count)
                                        .boolean("safe_alone", original.safe_alone)
                                        .boolean("applies", original.applies);
                                });
        object.text("updated_at", target.updated_at);
    });
}

}  // namespace mt::services::dictionary
