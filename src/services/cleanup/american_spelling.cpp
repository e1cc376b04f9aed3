/*
 * Rewrites British spellings in a text as American ones through a fixed table of whole words.
 * americanise_spelling walks the text once, copies separators unchanged and hands each word to
 * american_spelling_for_word, together with whether it opens a sentence. That function looks up
 * the lower-cased word, leaves it alone if the dictionary word set holds it, and otherwise takes
 * the capitals of the replacement from the written form. The set is built beforehand by
 * dictionary_word_set, so the rewriting itself does not touch the store.
 */
#include "services/cleanup/american_spelling.h"

#include <unordered_map>

#include "base/text/unicode.h"

namespace mt::services::cleanup {
namespace {

// Keys must be lower case, because lookups use the lower-cased word, and values must not be empty,
// because their first byte is read for capitalising. Matching is on whole words: "colours" has its
// own entry, while "colouring" has none and stays as written.
const std::unordered_map<std::string_view, std::string_view>& british_to_american() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"favour", "favor"}, {"favours", "favors"}, {"favoured", "favored"},
        {"favouring", "favoring"}, {"favourable", "favorable"}, {"favourably", "favorably"},
        {"unfavourable", "unfavorable"}, {"favourite", "favorite"}, {"favourites", "favorites"},
        {"colour", "color"}, {"colours", "colors"}, {"coloured", "colored"},
        {"honour", "honor"}, {"honours", "honors"}, {"honoured", "honored"},
        {"honouring", "honoring"}, {"honourable", "honorable"}, {"behaviour", "behavior"},
        {"behaviours", "behaviors"}, {"behavioural", "behavioral"}, {"neighbour", "neighbor"},
        {"neighbours", "neighbors"}, {"neighbouring", "neighboring"},
        {"neighbourhood", "neighborhood"}, {"centre", "center"}, {"centres", "centers"},
        {"organise", "organize"}, {"organised", "organized"}, {"organises", "organizes"},
        {"organising", "organizing"}, {"organisation", "organization"},
        {"organisations", "organizations"}, {"organisational", "organizational"},
        {"recognise", "recognize"}, {"recognised", "recognized"}, {"recognises", "recognizes"},
        {"recognising", "recognizing"}, {"realise", "realize"}, {"realised", "realized"},
        {"realises", "realizes"}, {"realising", "realizing"}, {"apologise", "apologize"},
        {"apologised", "apologized"}, {"licence", "license"}, {"licences", "licenses"},
        {"defence", "defense"}, {"offence", "offense"}, {"offences", "offenses"},
        {"judgement", "judgment"}, {"judgements", "judgments"}, {"tumour", "tumor"},
        {"tumours", "tumors"}, {"oedema", "edema"}, {"haemoglobin", "hemoglobin"},
        {"haemorrhage", "hemorrhage"}, {"haematoma", "hematoma"}, {"anaemia", "anemia"},
        {"anaemic", "anemic"}, {"leukaemia", "leukemia"}, {"paediatric", "pediatric"},
        {"paediatrics", "pediatrics"}, {"anaesthesia", "anesthesia"},
        {"anaesthetic", "anesthetic"}, {"oesophagus", "esophagus"},
        {"oesophageal", "esophageal"}, {"diarrhoea", "diarrhea"}, {"oestrogen", "estrogen"},
        {"orthopaedic", "orthopedic"}, {"orthopaedics", "orthopedics"},
    };
    return table;
}

}  // namespace

// The parts of a hyphenated term are protected on their own: "Centre-Point" gives "centre" and
// "point", so a lone "centre" keeps its British spelling too.
DictionaryWordSet dictionary_word_set_of(const std::vector<DictionaryTermRow>& rows) {
    DictionaryWordSet words;
    for (const auto& row : rows) {
        std::string piece;
        auto flush = [&] {
            if (!piece.empty()) words.insert(base::text::to_lower(piece));
            piece.clear();
        };
        for (std::size_t i = 0; i < row.term.size();) {
            const auto d = base::text::decode_at(row.term, i);
            if (base::text::is_alphanumeric(d.cp) || d.cp == '\'') {
                piece.append(row.term, i, d.size);
            } else {
                flush();
            }
            i += d.size;
        }
        flush();
    }
    return words;
}

// A null store or a failed read does not stop the rewriting: with an empty set no word is
// protected.
DictionaryWordSet dictionary_word_set(CleanupStore* store) {
    if (store == nullptr) return {};
    auto rows = store->list_active_dictionary_terms();
    if (!rows) return {};
    return dictionary_word_set_of(*rows);
}

void american_spelling_for_word(std::string_view word, std::string& out, bool at_sentence_start,
                                const DictionaryWordSet& dictionary_words) {
    const auto lower = base::text::to_lower(word);
    const auto& table = british_to_american();
    const auto found = table.find(lower);
    if (found == table.end() || dictionary_words.contains(lower)) {
        out.append(word);
        return;
    }
    const std::string_view american = found->second;
    bool any_lower = false;
    bool all_lower = true;
    bool later_lower = false;
    bool first_upper = false;
    bool first = true;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        const bool low = base::text::is_lowercase(d.cp);
        any_lower = any_lower || low;
        all_lower = all_lower && low;
        if (first) first_upper = base::text::is_uppercase(d.cp);
        if (!first && low) later_lower = true;
        first = false;
        i += d.size;
    }
    if (!any_lower) {
        out.append(base::text::ascii_upper(american));
    } else if (all_lower) {
        out.append(american);
    } else if (first_upper && later_lower && at_sentence_start) {
        // A capital with small letters after it is replaced only at a sentence start, where
        // "Colour" becomes "Color". Elsewhere the last branch keeps "Colour", as it keeps mixed
        // forms such as "cOLOUR".
        out.push_back(base::text::ascii_upper_char(american[0]));
        out.append(american.substr(1));
    } else {
        out.append(word);
    }
}

std::string americanise_spelling(std::string_view text, const DictionaryWordSet& dictionary_words) {
    std::string out;
    // No American form in the table is longer than its British key, so the input size is enough.
    out.reserve(text.size());
    bool at_sentence_start = true;
    std::size_t word_start = std::string_view::npos;
    // Closes the word that began at word_start, if one is open, and appends its final form. A
    // word, changed or not, also ends the sentence start.
    auto flush = [&](std::size_t end) {
        if (word_start == std::string_view::npos) return;
        american_spelling_for_word(text.substr(word_start, end - word_start), out, at_sentence_start,
                                   dictionary_words);
        at_sentence_start = false;
        word_start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        // An apostrophe belongs to a word only once one is open, so "don't" is one word while an
        // opening quote is copied as a separator.
        const bool in_word = base::text::is_alphanumeric(d.cp) ||
                             (d.cp == '\'' && word_start != std::string_view::npos);
        if (in_word) {
            if (word_start == std::string_view::npos) word_start = i;
        } else {
            flush(i);
            out.append(text.substr(i, d.size));
            // After a full stop, a space and an opening quote leave the flag set, so the quoted
            // word still opens a sentence. Other marks, such as a comma or a dash, clear it.
            if (d.cp == '\n' || d.cp == '.' || d.cp == '!' || d.cp == '?') {
                at_sentence_start = true;
            } else if (!base::text::is_white_space(d.cp) && d.cp != '"' && d.cp != '\'' &&
                       d.cp != '(') {
                at_sentence_start = false;
            }
        }
        i += d.size;
    }
    // A word that runs to the end of the text is still open here.
    flush(text.size());
    return out;
}

}  // namespace mt::services::cleanup
