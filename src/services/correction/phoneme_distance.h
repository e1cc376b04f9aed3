#pragma once
// How far apart two words sound, over the one-byte phoneme alphabet of the embedded phoneme
// lists: a (trap), A (father, lot), e (dress), E (face), i (fleece, kit), o (goat, thought),
// u (goose, foot), @ (schwa), Y (price), W (mouth), O (choice); consonants as usual letters,
// with C = church, J = judge, T = thin, D = this, S = shoe, Z = measure, N = sing.
//
// The costs follow how a speech engine mishears a term it splits into words: another vowel, a
// consonant with or without voice, or a near consonant is cheap; a dropped or added schwa or h
// is cheap; another consonant costs a whole edit.

#include <string_view>

namespace mt::services::correction {

bool is_phoneme_vowel(char phoneme);

// The weighted edit distance of two phoneme texts, or a value above `bound` as soon as it is
// known to exceed it.
double phoneme_distance(std::string_view a, std::string_view b, double bound);

}  // namespace mt::services::correction
