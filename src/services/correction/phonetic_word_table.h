#pragma once
// The phonetic word index laid out by the build, so that a program start reads the keys instead
// of working out the key of every English word and drug name: per entry the word's place in its
// list's text, the key and its class counts, in the index's own order.
//
// Layout, native words: magic, drug-name entries, English entries, key bytes (32 bits each);
// per entry the word's offset (32 bits), the word's and the key's lengths (8 bits each), two
// bytes of padding and the eight class counts; then every key, one after another.

#include <expected>
#include <string>
#include <string_view>

#include "services/correction/phonetic_index.h"

namespace mt::services::correction {

// The entries' words must lie in `drug_text` (drug-name entries) and `english_text` (the rest).
std::expected<std::string, std::string> write_phonetic_word_table(const PhoneticWordIndex& index,
                                                                  std::string_view drug_text,
                                                                  std::string_view english_text);

// The index the table holds, its words views of the two texts the table was written over.
std::expected<PhoneticWordIndex, std::string> read_phonetic_word_table(std::string_view table,
                                                                       std::string_view drug_text,
                                                                       std::string_view english_text);

// The bytes the program's index is read from: the build's table and the embedded lists it was
// written over (the lists' data lives in the services library; callers outside reach it here).
struct PhoneticWordSources {
    std::string_view table;
    std::string_view drug_text;
    std::string_view english_text;
};
PhoneticWordSources built_in_phonetic_word_sources();

}  // namespace mt::services::correction
