// The process's phonetic word index: read from the table the build wrote over the embedded
// English and drug-name lists; where a test replaced either list, built over the replacements.

#include <cstdlib>

#include "base/logging.h"
#include "embedded/drug_names_list.h"
#include "embedded/english_words_list.h"
#include "embedded/phonetic_word_table.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/phonetic_word_table.h"
#include "services/text/word_lists.h"

namespace mt::services::correction {
namespace {

PhoneticWordIndex load_phonetic_word_index() {
    if (text::phonetic_word_lists_replaced())
        return build_phonetic_word_index(text::load_drug_names(), text::load_english_words());
    const auto sources = built_in_phonetic_word_sources();
    auto index = read_phonetic_word_table(sources.table, sources.drug_text, sources.english_text);
    if (!index) {
        // Written by this build beside the code that reads it: nothing to match against without it.
        log::error("marrowtindle_lib::correction", "The built-in phonetic word table does not read: {}",
                   index.error());
        std::abort();
    }
    return std::move(*index);
}

}  // namespace

PhoneticWordSources built_in_phonetic_word_sources() {
    return {embedded::phonetic_word_table(), embedded::drug_names_list(), embedded::english_words_list()};
}

const PhoneticWordIndex& phonetic_word_index() {
    static const PhoneticWordIndex index = load_phonetic_word_index();
    return index;
}

}  // namespace mt::services::correction
