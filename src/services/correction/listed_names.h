#pragma once
// Brands, products and other names the lists know, written in lower case as a plain-style
// dictation writes them ("apriso", "mytrex"). Such a word is what the speaker said: no
// correction swallows it into a term heard over it and its neighbours ("on apriso last week"
// is no "apremilast week").

#include "services/correction/term_index.h"

#include <string_view>

namespace mt::services::correction {

// `lower` is a drug name or a word of the index's terms of 6 letters or more. Shorter words of the terms are left
// out: the list holds thousands of them ("zole", "deen", "thal"), and they are the very
// syllables an engine writes for a term heard apart.
bool is_listed_name(const TermIndex& index, std::string_view lower);

}  // namespace mt::services::correction
