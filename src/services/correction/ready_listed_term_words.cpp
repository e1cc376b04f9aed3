// The edition lists' term index words from the tables the build wrote into the program.

#include "base/logging.h"
#include "embedded/listed_term_word_table.h"
#include "services/correction/listed_term_words.h"
#include "services/terms/edition_term_lists.h"

#include <array>
#include <cstdlib>
#include <optional>

namespace mt::services::correction {
namespace {

using ListedTables = std::array<std::optional<ListedTermWords>, 4>;

// Reads the four tables on the first call and keeps them until the process ends, so pointers into
// them stay valid. A table's position in the array is its edition's position in
// kEditionCategories, which the lookup below relies on.
const ListedTables& listed_tables() {
    static const ListedTables tables = [] {
        ListedTables read;
        for (std::size_t list = 0; list < read.size(); ++list) {
            auto tables = read_listed_term_words(built_in_listed_term_words_table(),
                                                 terms::kEditionCategories[list]);
            if (!tables) {
                // Written by this build beside the code that reads it.
                log::error("marrowtindle_lib::correction",
                           "The built-in listed term word table does not read: {}", tables.error());
                std::abort();
            }
            read[list] = std::move(*tables);
        }
        return read;
    }();
    return tables;
}

}  // namespace

// Matches the edition by exact name; an unknown one gives null without loading the tables. The
// pointer refers into the static array, so the caller must not free it. One index serves both
// arrays, so kEditionCategories must not outgrow the four places.
const ListedTermWords* built_in_listed_term_words(std::string_view edition) {
    for (std::size_t list = 0; list < terms::kEditionCategories.size(); ++list) {
        if (terms::kEditionCategories[list] != edition) continue;
        const auto& tables = listed_tables()[list];
        return tables ? &*tables : nullptr;
    }
    return nullptr;
}

std::string_view built_in_listed_term_words_table() { return embedded::listed_term_word_table(); }

}  // namespace mt::services::correction
