#pragma once
// The phonemes of the one-word terms of the healthcare list and the drug names, read by
// espeak-ng when the program was built, and an index that finds the terms that sound nearest
// to a run of phonemes without measuring every term.
//
// The index keys each term on its consonant outline and on every outline with one consonant
// left out (term_sound_keys.h), so a heard outline finds the terms whose outline differs from
// its own by at most one consonant.

#include "services/correction/memo_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/term_sound_keys.h"

namespace mt::services::correction {

struct NearTerm {
    const TermSound* term = nullptr;
    double distance = 0.0;
};

class TermSoundIndex {
  public:
    // `listed`: mishearings split into words and the index in `terms` of the term each is of.
    explicit TermSoundIndex(std::vector<TermSound> terms,
                            std::vector<std::pair<std::string_view, std::uint32_t>> listed = {});
    // With the terms' keys as build_term_sound_keys gives them.
    TermSoundIndex(TermSoundKeys keys, std::vector<TermSound> terms,
                   std::vector<std::pair<std::string_view, std::uint32_t>> listed);

    // The term whose listed mishearings include `lower_words` (one space between words).
    const TermSound* listed_mishearing(std::string_view lower_words) const;

    // The terms within `bound` of `phonemes`, nearest first (at most `limit` of them). A
    // dictation says its everyday phrases again and again, and each of their runs is asked for:
    // the answers are remembered.
    std::vector<NearTerm> nearest(std::string_view phonemes, double bound, std::size_t limit) const;

    std::size_t size() const { return terms_.size(); }

  private:
    std::vector<TermSound> terms_;
    TermSoundKeys keys_;
    std::vector<std::pair<std::string_view, std::uint32_t>> listed_;  // sorted by mishearing
    // The phonemes, the bound's bytes and the limit to the answer of `nearest`.
    MemoTable<std::string, std::vector<NearTerm>> nearest_memo_;

    std::vector<NearTerm> search(std::string_view phonemes, double bound, std::size_t limit) const;
};

// The embedded phoneme list and the key table the build wrote over it (their bytes live in the
// services library; callers outside reach them here).
struct TermSoundSources {
    std::string_view phonemes;
    std::string_view key_table;
};
TermSoundSources built_in_term_sound_sources();

// The embedded terms' index, read on first use.
const TermSoundIndex& term_sound_index();

}  // namespace mt::services::correction
