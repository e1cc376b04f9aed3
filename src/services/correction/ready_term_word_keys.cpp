// The vocabulary words' keys from the table the build wrote into the program.

#include "services/correction/term_word_keys.h"

#include <cstdlib>

#include "base/logging.h"
#include "embedded/term_word_key_table.h"
#include "services/correction/phonetic.h"
#include "services/text/ready_text_table.h"

namespace mt::services::correction {
namespace {

const text::ReadyTextTable& term_word_keys() {
    static const text::ReadyTextTable table = [] {
        auto read = text::ReadyTextTable::over(built_in_term_word_key_table());
        if (!read) {
            // Written by this build beside the code that reads it.
            log::error("marrowtindle_lib::correction", "The built-in term word key table does not read: {}",
                       read.error());
            std::abort();
        }
        return *read;
    }();
    return table;
}

}  // namespace

std::string vocabulary_word_key(std::string_view lower_word) {
    if (auto key = term_word_keys().find(lower_word)) return std::string(*key);
    return phonetic_key(lower_word);
}

std::string_view built_in_term_word_key_table() { return embedded::term_word_key_table(); }

}  // namespace mt::services::correction
