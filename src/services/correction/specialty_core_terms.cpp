/*
 * Turns the embedded JSON document into a table of term lists by specialty, and flattens that
 * table into one set of lower-case words. The set is filled through load_core_terms, so the first
 * word lookup may also be what parses the document.
 */
#include "services/correction/specialty_core_terms.h"

#include <nlohmann/json.hpp>

#include "embedded/specialty_core_terms.h"
#include "services/correction/term_words.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"

namespace mt::services::correction {

CoreTermTable parse_core_terms(std::string_view document) {
    CoreTermTable table;
    // With exceptions turned off, malformed text yields a discarded value, which is no object, so
    // the check below covers it too.
    auto json = nlohmann::json::parse(document.begin(), document.end(), nullptr, false);
    if (!json.is_object()) return table;
    for (const auto& [key, value] : json.items()) {
        if (!key.empty() && key.front() == '_') continue;
        if (!value.is_array()) continue;
        auto& terms = table[key];
        for (const auto& element : value) {
            if (element.is_string()) terms.push_back(element.get<std::string>());
        }
    }
    return table;
}

const CoreTermTable& load_core_terms() {
    static const CoreTermTable table = parse_core_terms(embedded::specialty_core_terms());
    return table;
}

bool is_core_term_word(std::string_view word) {
    static const terms::TextSet words = [] {
        terms::TextSet set;
        for (const auto& [specialty, terms] : load_core_terms()) {
            for (const auto& term : terms) {
                // "Heart failure" adds "heart" and "failure", not the phrase.
                for_each_ascii_word(
                    term, [&](std::string_view w) { set.insert(base::text::ascii_lower(w)); });
            }
        }
        return set;
    }();
    return words.contains(word);
}

}  // namespace mt::services::correction
