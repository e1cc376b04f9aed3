/*
 * Works out what has been learned from the stored corrections. Candidates are read newest first,
 * grouped by corrected text with its spaces normalised, and each group is judged against three
 * sets read from the database: removed ids, overrides and hidden terms. One loader serves both the
 * full state and a single phrase, where a non-null OneTarget narrows the candidates and the other
 * queries alike. Groups keep the order in which they first appear, so the sort order of the
 * candidate query decides the order of the targets.
 */
#include "services/database/learning_state.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "base/json_text.h"
#include "base/text/unicode_words.h"
#include "services/database/learning_word_tests.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mt::services {

namespace {

using TextSet = std::unordered_set<std::string>;

// Moves the strings out of the query result into a set; repeated values collapse into one.
template <class... Args>
std::expected<TextSet, DatabaseError> read_text_set(Database& database, const std::string& sql,
                                                    const Args&... args) {
    auto values = database.query_text_values(sql, args...);
    if (!values) return std::unexpected(values.error());
    return TextSet(std::make_move_iterator(values->begin()),
                   std::make_move_iterator(values->end()));
}

// The rows the state of every target reads, or of one target alone: its learned id and its
// phrase, each found through its table's index instead of a walk over the dictionary.
struct OneTarget {
    std::string learned_id;
    std::string phrase;
};

// An id found here makes build_target report the target as "removed", provided the phrase has a
// distinctive word.
std::expected<TextSet, DatabaseError> read_learned_tombstones(Database& database, const OneTarget* one) {
    const std::string sql = "SELECT id FROM dictionary_tombstones WHERE category = 'learned'";
    if (one != nullptr) return read_text_set(database, sql + " AND id = ?1", one->learned_id);
    return read_text_set(database, sql);
}

// Learned rows the user edited or whose set is switched off, mapped to their lower-cased
// alternatives (none when the row is switched off).
std::expected<std::unordered_map<std::string, TextSet>, DatabaseError> read_learned_overrides(
    Database& database, const OneTarget* one) {
    const std::string condition(kActiveRowCondition);
    // A switched-off row yields '[]' and so an entry with an empty set. That differs from having
    // no entry: the empty set stops every original from applying, while a missing entry restricts
    // nothing. The brackets after NOT make it cover the whole condition.
    const std::string sql = "SELECT id, CASE WHEN " + condition + " THEN alternatives ELSE '[]' END FROM dictionary\n" +
                            (one != nullptr ? "WHERE id = ?1\n" : "WHERE id LIKE 'learned-%'\n") +
                            "AND (COALESCE(user_modified, 0) = 1 OR NOT (" + condition + "))";
    auto rows = one != nullptr ? database.query_text_pairs(sql, one->learned_id) : database.query_text_pairs(sql);
    if (!rows) return std::unexpected(rows.error());
    std::unordered_map<std::string, TextSet> overrides;
    for (auto& [id, alternatives_text] : *rows) {
        TextSet alternatives;
        for (const auto& alternative : base::parse_string_list_or_empty(alternatives_text)) {
            // Lower-cased here and again when build_target looks an original up, so a difference
            // in case does not break the match.
            alternatives.insert(base::text::to_lower_unicode(alternative));
        }
        overrides[std::move(id)] = std::move(alternatives);
    }
    return overrides;
}

// Terms found only in switched-off rows.
std::expected<TextSet, DatabaseError> read_hidden_terms(Database& database, const OneTarget* one) {
    const std::string condition(kActiveRowCondition);
    const std::string term = one != nullptr ? "term = ?1 AND " : "";
    // EXCEPT drops a term that also has an active row, so one active row is enough to keep it
    // visible. For a single phrase both halves use ?1, which is bound once.
    const std::string sql = "SELECT term FROM dictionary WHERE " + term + "NOT (" + condition +
                            ")\nEXCEPT SELECT term FROM dictionary WHERE " + term + condition;
    if (one != nullptr) return read_text_set(database, sql, one->phrase);
    return read_text_set(database, sql);
}

// True when the text has words and none of them is common. This is stricter than
// has_distinctive_word, where one uncommon word is enough: a two-letter word such as "of" already
// makes the text unsafe alone.
bool is_safe_alone(std::string_view original) {
    bool any_word = false;
    bool any_common = false;
    base::text::for_each_word(original, [&](std::string_view word) {
        any_word = true;
        if (!any_common && is_common_word(word)) any_common = true;
    });
    return any_word && !any_common;
}

// Points into the candidate vector, which must outlive the group and must not be resized while the
// group is in use.
struct TargetGroup {
    std::string key;
    std::vector<const CorrectionCandidate*> candidates;
};

std::vector<TargetGroup> group_by_target(const std::vector<CorrectionCandidate>& candidates) {
    std::vector<TargetGroup> groups;
    std::unordered_map<std::string, std::size_t> group_of_key;
    for (const auto& candidate : candidates) {
        std::string key = normalize_spaces(candidate.corrected);
        // A correction to blank text has no target to learn.
        if (key.empty()) continue;
        // The map holds the index the new group is about to get. The first key gets 0, the next
        // new key 1, and a repeat of the first finds 0 again and adds no group. The map copies the
        // key, so it can still be moved into the group below.
        auto [position, added] = group_of_key.try_emplace(key, groups.size());
        if (added) groups.push_back({std::move(key), {}});
        groups[position->second].candidates.push_back(&candidate);
    }
    return groups;
}

// Judges one group, which must hold at least one candidate because the front one is read
// unconditionally. The group's total decides whether the target is learned as a whole; then each
// original is decided on its own.
LearningTarget build_target(const TargetGroup& group, const TextSet& learned_tombstones,
                            const std::unordered_map<std::string, TextSet>& overrides,
                            const TextSet& hidden_terms) {
    std::int64_t total = 0;
    std::int64_t largest = group.candidates.front()->occurrence_count;
    for (const auto* candidate : group.candidates) {
        // A negative count adds nothing, so it cannot cancel out the counts of other originals.
        total += std::max<std::int64_t>(candidate->occurrence_count, 0);
        largest = std::max(largest, candidate->occurrence_count);
    }
    const std::string learned_id = learned_term_id(group.key);
    const bool by_total = has_distinctive_word(group.key);
    const bool removed = by_total && learned_tombstones.contains(learned_id);
    // The same as a total of at least 3. Two originals seen 2 times and 1 time reach 3 together
    // and make the target learned, though neither does so alone.
    const bool learned_by_total = by_total && !removed && total > kLearningThreshold - 1;
    const auto override_entry = overrides.find(learned_id);
    const TextSet* override_set =
        override_entry == overrides.end() ? nullptr : &override_entry->second;
    const bool hidden = hidden_terms.contains(group.key);

    // The count shown is the one that is judged: for originals seen 2 and 1 times it is 3 when the
    // phrase is distinctive, otherwise 2. The front candidate supplies the newest update time,
    // thanks to the order of the query.
    LearningTarget target{.target = group.key,
                          .count = by_total ? total : largest,
                          .by_total = by_total,
                          .updated_at = group.candidates.front()->updated_at};
    bool any_applies = false;
    for (const auto* candidate : group.candidates) {
        LearningOriginal original{.id = candidate->id,
                                  .original = candidate->original,
                                  .count = candidate->occurrence_count,
                                  .safe_alone = is_safe_alone(candidate->original)};
        // An original seen 3 times counts by itself. One seen less often counts only when it is
        // safe alone and the target is learned by total, so a rare original with a common word in
        // it is not replaced.
        const bool counted_enough = candidate->occurrence_count >= kLearningThreshold ||
                                    (original.safe_alone && learned_by_total);
        // The order sets the precedence: a removed or hidden target blocks everything, then the
        // row's own alternatives decide, and only without such a row does a sufficient count
        // settle it.
        if (removed || hidden || !counted_enough) {
            original.applies = false;
        } else if (override_set) {
            original.applies =
                override_set->contains(base::text::to_lower_unicode(candidate->original));
        } else {
            original.applies = true;
        }
        any_applies = any_applies || original.applies;
        target.originals.push_back(std::move(original));
    }
    // Removal wins over any count. A target learned by total stays "learned" even if none of its
    // originals applies, for example when its term is hidden.
    target.state = removed ? "removed" : learned_by_total || any_applies ? "learned" : "pending";
    return target;
}

}  // namespace

// Reads columns by position, so a query that uses it must select them in the order of
// list_correction_candidates. The error is checked once, after all the reads.
std::expected<CorrectionCandidate, DatabaseError> map_correction_candidate_row(
    const Statement& row) {
    RowReader read(row);
    CorrectionCandidate candidate{
        .id = read.int64(0),
        .original = read.text(1),
        .corrected = read.text(2),
        .occurrence_count = read.int64(3),
        .auto_added = read.int32(4) != 0,
        .created_at = read.text(5),
        .updated_at = read.text(6),
    };
    if (read.error()) return std::unexpected(*read.error());
    return candidate;
}

std::expected<std::vector<CorrectionCandidate>, DatabaseError> list_correction_candidates(
    Database& database) {
    return database.query_records<CorrectionCandidate>(
        "SELECT id, original, corrected, occurrence_count, auto_added, created_at, updated_at\n"
        "    FROM correction_candidates\n"
        "    ORDER BY updated_at DESC",
        map_correction_candidate_row);
}

namespace {

// Shared by both public loaders; a null one means every target.
std::expected<std::vector<LearningTarget>, DatabaseError> load_targets(Database& database,
                                                                       const OneTarget* one) {
    auto candidates = list_correction_candidates(database);
    if (!candidates) return std::unexpected(candidates.error());
    if (one != nullptr) {
        // Filtered here and not in the query, because the comparison is with the normalised text
        // and the stored text may be spaced differently.
        std::erase_if(*candidates, [&](const CorrectionCandidate& candidate) {
            return normalize_spaces(candidate.corrected) != one->phrase;
        });
    }
    // Every target comes from a candidate: without any, the dictionary need not be read (its
    // hidden terms alone take a walk over every row).
    if (candidates->empty()) return std::vector<LearningTarget>{};
    auto tombstones = read_learned_tombstones(database, one);
    if (!tombstones) return std::unexpected(tombstones.error());
    auto overrides = read_learned_overrides(database, one);
    if (!overrides) return std::unexpected(overrides.error());
    auto hidden_terms = read_hidden_terms(database, one);
    if (!hidden_terms) return std::unexpected(hidden_terms.error());

    std::vector<LearningTarget> targets;
    // The groups point into candidates, which must stay unchanged until the loop ends.
    for (const auto& group : group_by_target(*candidates)) {
        targets.push_back(build_target(group, *tombstones, *overrides, *hidden_terms));
    }
    return targets;
}

}  // namespace

std::expected<std::vector<LearningTarget>, DatabaseError> load_learning_state(Database& database) {
    return load_targets(database, nullptr);
}

std::expected<std::optional<LearningTarget>, DatabaseError> load_learning_target(Database& database,
                                                                                std::string_view phrase) {
    // Both forms are needed: the id finds the tombstone and the learned row, the phrase finds
    // candidates and hidden terms.
    const OneTarget one{.learned_id = learned_term_id(phrase), .phrase = std::string(phrase)};
    auto targets = load_targets(database, &one);
    if (!targets) return std::unexpected(targets.error());
    // All candidates left share one key, so there is at most one target. A blank phrase gives
    // none, since grouping skips blank keys.
    if (targets->empty()) return std::nullopt;
    return std::move(targets->front());
}

}  // namespace mt::services
