#pragma once
// The phonemes of the one-word terms of the healthcare list and the drug names, read by
// espeak-ng when the program was built, and an index that finds the terms that sound nearest
// to a run of phonemes without measuring every term.
//
// The index keys each term on its consonant outline (consonants folded into classes that an
// engine confuses: voice, the nasals, the sibilants; vowels, h, j and an r after a vowel left
// out) and on every outline with one consonant left out, so a heard outline finds the terms
// whose outline differs from its own by at most one consonant.

#include "services/correction/memo_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::correction {

struct TermSound {
    std::string_view term;
    std::string_view phonemes;
};

struct NearTerm {
    const TermSound* term = nullptr;
    double distance = 0.0;
};

class TermSoundIndex {
  public:
    // `listed`: mishearings split into words and the index in `terms` of the term each is of.
    explicit TermSoundIndex(std::vector<TermSound> terms,
                            std::vector<std::pair<std::string_view, std::uint32_t>> listed = {});

    // The term whose listed mishearings include `lower_words` (one space between words).
    const TermSound* listed_mishearing(std::string_view lower_words) const;

    // The terms within `bound` of `phonemes`, nearest first (at most `limit` of them). A
    // dictation says its everyday phrases again and again, and each of their runs is asked for:
    // the answers are remembered.
    std::vector<NearTerm> nearest(std::string_view phonemes, double bound, std::size_t limit) const;

    std::size_t size() const { return terms_.size(); }

  private:
    std::vector<TermSound> terms_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys_;       // sorted by key
    std::vector<std::pair<std::string_view, std::uint32_t>> listed_;  // sorted by mishearing
    // The phonemes, the bound's bytes and the limit to the answer of `nearest`.
    MemoTable<std::string, std::vector<NearTerm>> nearest_memo_;

    std::vector<NearTerm> search(std::string_view phonemes, double bound, std::size_t limit) const;
};

// The embedded terms' index, built on first use.
const TermSoundIndex& term_sound_index();

}  // namespace mt::services::correction
