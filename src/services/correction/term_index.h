#pragma once
// The vocabulary index behind term snapping, medical matching and the screening of dictionary
// corrections: hashed word maps and sets derived once from the active dictionary rows, shared
// read-only (reference counted) by every holder. After the build only its memo tables and its
// phonetic index, each guarded on its own, change.
//
// The members carry the names of the index's own design. Other descriptions of the correction
// name some of them differently; they are the same members:
//   display_by_key -> vocabulary            fuzzy_buckets      -> vocabulary_by_length
//   guarded_terms  -> user_term_words       verdict_cache      -> pair_verdicts
//   match_cache    -> suffix_memo           snap_verdict_cache -> snap_memo
//   medical        -> healthcare_mode       enable_medical_matching -> reset_term_index_builder
//   phonetic_index (over the terms)         -> phonetic_index (over `vocabulary`)
//   medical_vocabulary_index                -> phonetic_word_index (phonetic_index.h)
//   CorrectionVerdict Keep/Drop/Replace     -> PhraseVerdict Keep/Drop/Narrow

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/correction/memo_table.h"
#include "services/correction/once_cell.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/phrase_verdict.h"
#include "services/database/stored_records.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

// A medical match: the phonetic distance of the chosen term (lower is closer) and the term as
// the dictionary writes it. Without a term the score is NaN.
struct MatchResult {
    float score = std::numeric_limits<float>::quiet_NaN();
    std::optional<std::string> term;
};

struct MatchKey {
    std::string text;
    bool joined = false;
    friend bool operator==(const MatchKey&, const MatchKey&) = default;
};

struct MatchKeyHash {
    std::size_t operator()(const MatchKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.text) ^ (k.joined ? 0x9e3779b9u : 0u);
    }
};

struct TermIndex {
    // Lower-case words of at least 6 letters to their display form.
    terms::TextMap<std::string> vocabulary;
    // Word length to the `vocabulary` keys of that length (views of the keys).
    std::unordered_map<std::size_t, std::vector<std::string_view>> vocabulary_by_length;
    // Lower-case words of every term and every alternative.
    terms::TextSet known_words;
    // Lower-case words of every term.
    terms::TextSet term_words;
    // (lower-case alternative, term) pairs the user added.
    terms::TextPairSet user_pairs;
    // The `vocabulary` keys that the user's own rows brought in.
    terms::TextSet user_term_words;
    MemoTable<terms::TextPair, PhraseVerdict, terms::TextPairHash> pair_verdicts;
    OnceCell<PhoneticEntries> phonetic_index;
    MemoTable<MatchKey, MatchResult, MatchKeyHash> suffix_memo;
    MemoTable<terms::TextPair, bool, terms::TextPairHash> snap_memo;
    bool healthcare_mode = false;

    // Derived from `user_pairs`: the lower-case ASCII-letter runs of their alternatives, which
    // are never snappable words. Kept in step by add_user_pairs.
    terms::TextSet user_pair_words;

    TermIndex() = default;
    TermIndex(const TermIndex&) = delete;
    TermIndex& operator=(const TermIndex&) = delete;
};

std::unique_ptr<TermIndex> build_term_index(const std::vector<DictionaryTerm>& rows);

// The row is the user's own: not a built-in row, or a built-in row the user changed (its term
// differs from the built-in term, or the built-in lists do not know its id).
bool keep_row_for_corrections(const DictionaryTerm& row);

// The (lower-case alternative, term) pairs of alternatives users added to terms.
terms::TextPairSet edition_pack_terms_for_rows(const std::vector<DictionaryTerm>& rows);

void add_user_pairs(TermIndex& index, const terms::TextPairSet& pairs);

// Switches a fresh index to healthcare mode, before it is shared.
void reset_term_index_builder(TermIndex& index);

const PhoneticEntries& vocabulary_phonetic_index(const TermIndex& index);

}  // namespace mt::services::correction
