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

#include <array>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/correction/listed_term_words.h"
#include "services/correction/memo_table.h"
#include "services/correction/once_cell.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/phrase_verdict.h"
#include "services/database/stored_records.h"
#include "services/terms/text_set.h"

namespace mt::services::correction {

using LetterCounts = std::array<std::uint8_t, 26>;
using LetterMask = std::uint32_t;

// The counts of the letters "a" to "z" (saturating); other bytes are not counted.
LetterCounts letter_counts(std::string_view word);
std::size_t letter_count_gap(const LetterCounts& a, const LetterCounts& b);
// Bit i is set when the word holds the letter "a" + i.
LetterMask letter_mask(std::string_view word);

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

// A single-word snap as `snap_word` works it out: the word and its two switches.
struct SnapKey {
    std::string word;
    bool free_standing = false;
    bool extended = false;
    friend bool operator==(const SnapKey&, const SnapKey&) = default;
};

struct SnapKeyHash {
    std::size_t operator()(const SnapKey& k) const noexcept {
        return std::hash<std::string_view>{}(k.word) ^ (k.free_standing ? 0x51u : 0u) ^ (k.extended ? 0xa2u : 0u);
    }
};

// The vocabulary's words by length as the fuzzy search reads them: each length's words sorted by
// first byte, with their letter counts and their letter masks in the same order.
struct VocabularyBuckets {
    // Word length to the words of that length (views of the words), each list sorted by first
    // byte so a search visits only the words with compatible first letters.
    std::unordered_map<std::size_t, std::vector<std::string_view>> by_length;
    // A word within k edits of a term has letter counts within 2k of the term's, which rejects
    // most of a bucket before any edit distance is computed.
    std::unordered_map<std::size_t, std::vector<LetterCounts>> letter_counts;
    // A letter in one word and not in the other adds at least one to their letter counts' gap,
    // so the differing bits bound the gap from below at the cost of one word per entry.
    std::unordered_map<std::size_t, std::vector<LetterMask>> letter_masks;
};

// An edition list's words as the build laid them out, with their buckets: worked out once per
// process and shared by every index of that edition.
struct ListedLayer {
    const ListedTermWords* words = nullptr;
    VocabularyBuckets buckets;
};

// The layer of the edition's list; null when the build laid out no words for it.
const ListedLayer* listed_layer(std::string_view edition);

// An index holds the words of the rows it was built over and, when `listed` is set, stands over
// the words of a whole edition list: each lookup below asks both. Its own `vocabulary` then also
// holds the display forms the user's rows gave words of the list; its buckets and sorted words
// hold only the words the list lacks.
struct TermIndex {
    // Lower-case words of at least 6 letters to their display form.
    terms::TextMap<std::string> vocabulary;
    // Word length to the `vocabulary` keys of that length (views of the keys), each list sorted
    // by first byte so a search visits only the words with compatible first letters.
    std::unordered_map<std::size_t, std::vector<std::string_view>> vocabulary_by_length;
    // The letter counts of each `vocabulary_by_length` entry, in the same order: a word within
    // k edits of a term has letter counts within 2k of the term's, which rejects most of a
    // bucket before any edit distance is computed.
    std::unordered_map<std::size_t, std::vector<LetterCounts>> vocabulary_letter_counts;
    // The letters each `vocabulary_by_length` entry holds, one bit per letter, in the same order:
    // a letter in one word and not in the other adds at least one to their letter counts' gap,
    // so the differing bits bound the gap from below at the cost of one word per entry.
    std::unordered_map<std::size_t, std::vector<LetterMask>> vocabulary_letter_masks;
    // The `vocabulary` keys in byte order, for prefix lookups.
    std::vector<std::string_view> sorted_vocabulary;
    // Lower-case words of every term.
    terms::TextSet term_words;
    // Lower-case words of every alternative (some are term words too): with `term_words` the
    // words the dictionary knows (is_term_or_alternative_word), kept apart so that the words of
    // tens of thousands of terms are stored once.
    terms::TextSet alternative_words;
    // (lower-case alternative, term) pairs the user added.
    terms::TextPairSet user_pairs;
    // The `vocabulary` keys that the user's own rows brought in.
    terms::TextSet user_term_words;
    MemoTable<terms::TextPair, PhraseVerdict, terms::TextPairHash> pair_verdicts;
    OnceCell<PhoneticEntries> phonetic_index;
    MemoTable<MatchKey, MatchResult, MatchKeyHash> suffix_memo;
    MemoTable<terms::TextPair, bool, terms::TextPairHash> snap_memo;
    bool healthcare_mode = false;

    // The outcome of every single-word snap that reached the fuzzy search, which scans the
    // vocabulary: a dictation repeats its misheard words, and the outcome depends on the index
    // alone. Guarded like the other memo tables.
    MemoTable<SnapKey, std::optional<std::string>, SnapKeyHash> snap_results;

    // Derived from `user_pairs`: the lower-case ASCII-letter runs of their alternatives, which
    // are never snappable words. Kept in step by add_user_pairs.
    terms::TextSet user_pair_words;

    // The single-word terms a run of everyday words may be heard as (see `sound_alike_term`):
    // words of the user's rows, of curated rows (rows with alternatives, a prompt flag or a
    // specialty) and drug names; built with the phonetic tables at the edition's preload.
    terms::TextSet curated_words;
    OnceCell<PhoneticEntries> sound_targets;
    MemoTable<std::string, MatchResult, terms::TextHash, std::equal_to<>> sound_memo;
    MemoTable<std::string, bool, terms::TextHash, std::equal_to<>> sound_rival_memo;

    const ListedLayer* listed = nullptr;

    TermIndex() = default;
    TermIndex(const TermIndex&) = delete;
    TermIndex& operator=(const TermIndex&) = delete;
};

// The rows are read where they lie: an edition's index is built over tens of thousands of them.
using TermRows = std::span<const DictionaryTerm* const>;
// Pointers to the rows, in their order.
std::vector<const DictionaryTerm*> row_pointers(const std::vector<DictionaryTerm>& rows);

std::unique_ptr<TermIndex> build_term_index_over(TermRows rows, const ListedLayer* listed = nullptr);
std::unique_ptr<TermIndex> build_term_index(const std::vector<DictionaryTerm>& rows);

// The row is the user's own: not a built-in row, or a built-in row the user changed (its term
// differs from the built-in term, or the built-in lists do not know its id).
bool keep_row_for_corrections(const DictionaryTerm& row);

// The (lower-case alternative, term) pairs of alternatives users added to terms.
terms::TextPairSet edition_pack_terms_for_rows(TermRows rows);
terms::TextPairSet edition_pack_terms_for_rows(const std::vector<DictionaryTerm>& rows);

void add_user_pairs(TermIndex& index, const terms::TextPairSet& pairs);

// The lower-case word is a word of a term or of an alternative.
bool is_term_or_alternative_word(const TermIndex& index, std::string_view lower_word);
// The lower-case word is a word of a term.
bool is_term_word(const TermIndex& index, std::string_view lower_word);

// The vocabulary's display form of the lower-case word, if it holds the word.
std::optional<std::string_view> vocabulary_display(const TermIndex& index, std::string_view word);
bool in_vocabulary(const TermIndex& index, std::string_view word);
bool vocabulary_is_empty(const TermIndex& index);
// A vocabulary word after `word` in byte order starts with it.
bool vocabulary_extends(const TermIndex& index, std::string_view word);
// Each vocabulary word once, with its display form: the list's words first, in its order.
template <class F>
void for_each_vocabulary_word(const TermIndex& index, F&& f);
// The buckets of the index's own words and then those of its list, if any.
template <class F>
void for_each_vocabulary_layer(const TermIndex& index, F&& f) {
    f(index.vocabulary_by_length, index.vocabulary_letter_counts, index.vocabulary_letter_masks);
    if (index.listed != nullptr) {
        const auto& buckets = index.listed->buckets;
        f(buckets.by_length, buckets.letter_counts, buckets.letter_masks);
    }
}

template <class F>
void for_each_vocabulary_word(const TermIndex& index, F&& f) {
    if (index.listed != nullptr) {
        const auto& listed = index.listed->words->vocabulary;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto [word, display] = listed.entry(i);
            // A display form the user's rows gave a word of the list is the index's own.
            const auto own = index.vocabulary.empty() ? index.vocabulary.end() : index.vocabulary.find(word);
            f(word, own != index.vocabulary.end() ? std::string_view(own->second) : display);
        }
    }
    for (const auto& [word, display] : index.vocabulary) {
        if (index.listed == nullptr || !index.listed->words->vocabulary.contains(word)) f(std::string_view(word), std::string_view(display));
    }
}

// Switches a fresh index to healthcare mode, before it is shared.
void reset_term_index_builder(TermIndex& index);

const PhoneticEntries& vocabulary_phonetic_index(const TermIndex& index);
const PhoneticEntries& sound_target_index(const TermIndex& index);

}  // namespace mt::services::correction
