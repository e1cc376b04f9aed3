#pragma once
// The word lists compiled into the program: English words, drug names and first names. Each
// is parsed once per process on first use; the sets borrow their bytes from the embedded text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/text/word_list_text.h"

namespace mt::services::text {


const WordListSet& load_english_words();
const WordListSet& load_drug_names();
const WordListSet& load_first_names();

// Exact lookup in the English list, without its inflection rules.
bool is_listed_english_word(std::string_view word);
// Callers pass lower-case words; the lookup is exact, with the inflection rules of the list.
bool is_english_word(std::string_view word);
// ASCII-lower-cases the word, then looks it up.
bool is_drug_name(std::string_view word);
// Exact lookup: "mark" is a first name, "Mark" is not.
bool is_first_name(std::string_view word);

// Only English words of 4 or more letters, and drug names of 5 or more letters "a" to "z".
const WordsByLength& english_words_by_length();
const WordsByLength& drug_names_by_length();

// Texts that replace the embedded lists, in the embedded format (one word a line). For tests,
// which must not depend on the real lists' contents; takes effect only before the first use
// of a list, and returns false when some list it names has already been loaded.
struct WordListTexts {
    std::optional<std::string> english;
    std::optional<std::string> drug_names;
    std::optional<std::string> first_names;
};
bool replace_word_list_texts(WordListTexts texts);

// Whether a test replaced the English or the drug-name list, whose words the build's phonetic
// table covers; from here on neither can be replaced.
bool phonetic_word_lists_replaced();

// The bytes the English and drug-name lookups are read from: the embedded lists and the build's
// tables of them (the data lives in the services library; callers outside reach it here).
struct WordTableSources {
    std::string_view english_text;
    std::string_view english_table;
    std::string_view english_buckets;
    std::string_view drug_text;
    std::string_view drug_table;
    std::string_view drug_buckets;
};
WordTableSources built_in_word_table_sources();

}  // namespace mt::services::text
