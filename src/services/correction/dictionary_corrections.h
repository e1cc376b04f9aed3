#pragma once
// The stage "dictionary corrections": misheard words become the terms of the user's dictionary
// and of the edition's built-in vocabulary. Every alternative of a term gives one pair; the
// pairs are screened (no pair may rewrite a real word, remove a drug name or change a dose
// unit) and applied as whole-word replacements, the user's own pairs always and the others only
// where the misheard form is a close spelling of the term.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/correction/correction_store.h"
#include "services/correction/term_index.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

// A listed pair the screening dropped, with the check that dropped it in words.
struct RefusedPair {
    CorrectionPair pair;
    std::string_view reason;
    friend bool operator==(const RefusedPair&, const RefusedPair&) = default;
};

// The pairs for the edition: from the database, or from the edition's embedded list when the
// database holds none of its terms. `store` may be null (no database slot). `refused`, when
// given, receives the pairs the screening dropped; `own_pairs`, when given, receives
// user_pair_set's pairs as of the rows read here, when the store gave them (a caller that needs
// both then reads the dictionary once).
std::vector<CorrectionPair> collect_dictionary_corrections(CorrectionStore* store,
                                                           std::optional<std::string_view> edition,
                                                           std::string_view label,
                                                           std::vector<RefusedPair>* refused = nullptr,
                                                           std::optional<terms::TextPairSet>* own_pairs = nullptr);

// Screens pairs against the edition's term index: kept in order, dropped, or kept with a
// narrower `to`. `refused`, when given, receives the dropped pairs in order.
std::vector<CorrectionPair> screen_dictionary_pairs(std::vector<CorrectionPair> pairs, const TermIndex& index,
                                                    std::string_view edition, std::string_view label,
                                                    std::vector<RefusedPair>* refused = nullptr);

// Records in the stage trace ("refused dictionary pair") each refused pair whose misheard
// words stand in `text`, as "from -> to: reason".
void trace_refused_pairs(const std::vector<RefusedPair>& refused, std::string_view text);

// (lower-cased from, lower-cased to) of the pairs the user added personally.
terms::TextPairSet user_pair_set(CorrectionStore* store);

// The pairs must not be empty.
std::string apply_dictionary_corrections(std::string_view text, const std::vector<CorrectionPair>& pairs,
                                         const terms::TextPairSet& own_pairs);

// In list order; `strict` applies only pairs whose sides are close spellings.
std::string apply_correction_pairs(std::string_view text, const std::vector<CorrectionPair>& pairs, bool strict);

// Pairs readied once for repeated application: the same result as apply_correction_pairs, but
// only the pairs whose first word stands in the text (or was written by an earlier pair) are
// tried, in list order, so a list of a hundred thousand pairs costs about as much as the words
// of the text.
class PreparedPairs {
public:
    PreparedPairs() = default;
    PreparedPairs(std::vector<CorrectionPair> pairs, bool strict);

    std::string apply(std::string_view text) const;
    std::size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }

private:
    struct Entry {
        CorrectionPair pair;
        std::string first_word;  // lower-cased; empty when `from` does not begin with a word
        bool case_sensitive = false;
    };
    std::vector<Entry> pairs_;
    // First word to the positions of the pairs that begin with it, ascending.
    terms::TextMap<std::vector<std::uint32_t>> by_first_word_;
    // Pairs that do not begin with a word: always tried.
    std::vector<std::uint32_t> always_;
};

// The dictionary pairs split as apply_dictionary_corrections applies them.
struct DictionaryCorrectionPlan {
    std::size_t pair_count = 0;
    PreparedPairs others;  // applied first, strict
    PreparedPairs own;     // then the user's own, not strict
    std::vector<RefusedPair> refused;  // for the trace
};

DictionaryCorrectionPlan plan_dictionary_corrections(const std::vector<CorrectionPair>& pairs,
                                                     const terms::TextPairSet& own_pairs);

}  // namespace mt::services::correction
