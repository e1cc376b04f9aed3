/*
 * Filters a list of spelled words and inserts the new ones into the dictionary, all within one use
 * of the open database. The stored terms are read once into a set of lower-cased forms; each
 * candidate is trimmed, checked for shape and then tried against that set, which grows along the
 * way.
 */
#include "services/voice_commands/spelled_word_terms.h"

#include "services/database/database.h"
#include "services/database/dictionary_queries.h"
#include "services/dictionary/dictionary_failure.h"
#include "services/dictionary/dictionary_terms.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace mt::services {
namespace {

bool acceptable_spelled_word(std::string_view word) {
    return word.size() >= 2 && word.size() <= 40 && std::ranges::all_of(word, [](char c) {
               // A byte of a multi-byte character is no ASCII letter, so one accented letter
               // refuses the whole word. It also means that the size in bytes is the number of
               // letters.
               return base::text::is_ascii_letter(char32_t(c));
           });
}

std::expected<std::vector<DictionaryTerm>, std::string> add_in(Database& database,
                                                               const std::vector<std::string>& words) {
    auto terms = list_dictionary_terms(database);
    if (!terms) {
        return std::unexpected(fmt::format("Could not read the dictionary: {}", terms.error().text()));
    }
    std::unordered_set<std::string> known;
    for (const DictionaryTerm& term : *terms) known.insert(base::text::to_lower(term.term));

    std::vector<DictionaryTerm> added;
    // The cap counts words looked at, not words added: of 25 words the last five are ignored even
    // if the first 20 were all refused.
    const std::size_t looked = std::min(words.size(), kMaxSpelledWordsLooked);
    for (std::size_t i = 0; i < looked; ++i) {
        const std::string_view word = base::text::trim_white_space(words[i]);
        if (!acceptable_spelled_word(word)) continue;
        // Entering the word in the set here also catches repeats within the list: "Kat" followed
        // by "KAT" inserts only "Kat".
        if (!known.insert(base::text::ascii_lower(word)).second) continue;
        DictionaryTerm term = dictionary::new_dictionary_term(std::string(word), {}, "general", true);
        if (auto inserted = dictionary::insert_dictionary_term(database, term); !inserted) {
            return std::unexpected(fmt::format("Could not add {} to the dictionary: {}", word,
                                               inserted.error().text()));
        }
        added.push_back(std::move(term));
    }
    return added;
}

}  // namespace

std::expected<std::vector<DictionaryTerm>, std::string> add_spelled_words_to_dictionary(
    const WithDatabase& with_database, const std::vector<std::string>& words) {
    return dictionary::with_open_database(with_database,
                                          [&](Database& database) { return add_in(database, words); });
}

}  // namespace mt::services
