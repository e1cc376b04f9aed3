#pragma once
// The term index's words of each edition list, laid out by the build: what the index's builder
// takes from a list's rows when that edition runs, read where it lies when the dictionary holds
// the list whole (listed_row_reader.h), so that the index is not built over tens of thousands of
// rows at the first correction.
//
// Layout: a ready text table (ready_text_table.h) whose keys are "<edition>/<part>" and whose
// values are ready text tables: "vocabulary" (the words of 6 or more letters to their display
// forms, in the words' byte order), "term_words", "alternative_words" and "curated_words"; and
// "phonetics", the vocabulary words' phonetic keys and class counts in the vocabulary's order
// (a count word, then per word its key's offset (32 bits), length (16 bits), a sound-target flag
// (8 bits), a spare byte and its class counts (8 bytes), then the keys' bytes). An
// edition whose list holds a row filed under another category has no tables: its rows would be
// taken apart by the running edition, and are read instead.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/correction/phonetic.h"
#include "services/database/stored_records.h"
#include "services/text/ready_text_table.h"

namespace mt::services::correction {

// A vocabulary word's phonetic key and class counts, and whether the list alone makes it a
// sound-alike target: a word of 7 or more letters of a curated row or on the drug-name list.
struct ListedPhonetic {
    std::string_view key;
    SoundClassCounts profile{};
    bool sound_target = false;
};

// The vocabulary words' phonetics, read where they lie.
class ListedPhonetics {
public:
    static std::expected<ListedPhonetics, std::string> over(std::string_view bytes, std::size_t count);
    ListedPhonetic at(std::size_t index) const;

private:
    std::string_view records_;
    std::string_view keys_;
};

struct ListedTermWords {
    text::ReadyTextTable vocabulary;
    text::ReadyTextTable term_words;
    text::ReadyTextTable alternative_words;
    text::ReadyTextTable curated_words;
    ListedPhonetics phonetics;  // one per `vocabulary` entry, in its order
};

// The tables of the four lists' rows, each list in kEditionCategories order and in list order;
// `is_drug_name` tells the words of the drug-name list.
std::string write_listed_term_words(const std::array<std::vector<DictionaryTerm>, 4>& lists,
                                    const std::function<bool(std::string_view)>& is_drug_name);

// The edition's tables in `bytes`, none when it has none; an error when `bytes` are not such tables.
std::expected<std::optional<ListedTermWords>, std::string> read_listed_term_words(std::string_view bytes,
                                                                                  std::string_view edition);

// The tables this build embedded; null for an edition without them.
const ListedTermWords* built_in_listed_term_words(std::string_view edition);
std::string_view built_in_listed_term_words_table();

}  // namespace mt::services::correction
