#pragma once
// The part of speech a heard word shows by its ending, so that a correction keeps it: an engine
// that misspells "embolic" as "embolik" still wrote an adjective, and "embolectomy" or "emboli"
// in its place would change what the sentence says, not only how it is spelled.

#include <string_view>

namespace mt::services::correction {

// A lower-case word of at least 6 letters that ends as adjectives do: -ic, -al, -ous, -ar, -ary,
// -ive, -oid, -ac, or the engine's -ik and -ikal for -ic and -ical.
bool reads_as_adjective(std::string_view lower);

// Whether a term may stand for a heard word: a word that reads as an adjective only becomes a
// term whose last word does too.
bool keeps_word_class(std::string_view heard_lower, std::string_view term);

}  // namespace mt::services::correction
