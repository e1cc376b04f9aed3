#pragma once
// The keys of the term sound index: each term's consonant outline (consonants folded into
// classes that an engine confuses: voice, the nasals, the sibilants; vowels, h, j and an r after
// a vowel left out) and every outline with one consonant left out, hashed to 64 bits. The keys of
// the embedded terms are worked out when the program is built and read at its start, laid out
// as the index keeps them.
//
// Table layout, native words: magic (32 bits), the term count (32 bits), the key count (64
// bits), then per key its hash (64 bits) and its term's position in the phoneme list (32 bits),
// sorted by hash and then position, without repeats.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services::correction {

struct TermSound {
    std::string_view term;
    std::string_view phonemes;
};

// The phoneme list's terms in list order and its listed mishearings, each with its term's
// position in the list.
struct TermSoundList {
    std::vector<TermSound> terms;
    std::vector<std::pair<std::string_view, std::uint32_t>> listed;
};

// Lines of "term<TAB>phonemes[<TAB>mishearing|mishearing...]", views into `text`.
TermSoundList parse_term_sound_list(std::string_view text);

std::string sound_outline(std::string_view phonemes);
std::uint64_t outline_key(std::string_view outline);

// An outline shorter than this stands for itself only: with a consonant left out it would
// match a good part of the list, and every match is measured.
inline constexpr std::size_t kShortestOutlineWithGaps = 4;

// The outline's key and the keys of the outlines with one consonant left out.
template <typename Visit>
void for_each_outline_key(std::string_view phonemes, Visit visit) {
    const std::string whole = sound_outline(phonemes);
    visit(outline_key(whole));
    if (whole.size() < kShortestOutlineWithGaps) return;
    std::string shorter;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && whole[i] == whole[i - 1]) continue;
        shorter = whole;
        shorter.erase(i, 1);
        visit(outline_key(shorter));
    }
}

// (key, term position) of every term, sorted, without repeats.
using TermSoundKeys = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
TermSoundKeys build_term_sound_keys(const std::vector<TermSound>& terms);

std::string write_term_sound_key_table(const TermSoundKeys& keys, std::size_t term_count);
// The keys of a table written for `term_count` terms; an error when the table is not one, was
// written for another number of terms or names a term past them.
std::expected<TermSoundKeys, std::string> read_term_sound_key_table(std::string_view table,
                                                                    std::size_t term_count);

}  // namespace mt::services::correction
