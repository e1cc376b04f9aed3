/*
 * Tidies spaces, then in turn capitalises the pronoun «i», gives known acronyms and clock times
 * one written form, capitalises sentence starts and closes longer text with a full stop. Acronyms
 * and clock times are handled only with extra formatting. Held texts count as part of the sentence
 * they stand in: the capitals pass may edit a held entry, and the closing full stop depends on the
 * length and the last character of the text behind a placeholder.
 */
#include "services/cleanup/punctuation_capitals.h"

#include <unordered_map>

#include "base/text/string_edits.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

const std::unordered_map<std::string_view, std::string_view>& acronym_cases() {
    // Keys must be lower case, since the word is lower-cased before the lookup. Whole words are
    // matched, which is why plurals such as «apis» need a row of their own.
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"usa", "USA"}, {"uk", "UK"},     {"api", "API"},     {"apis", "APIs"}, {"ai", "AI"},
        {"cpu", "CPU"}, {"gpu", "GPU"},   {"html", "HTML"},   {"css", "CSS"},   {"url", "URL"},
        {"urls", "URLs"}, {"http", "HTTP"}, {"https", "HTTPS"}, {"sql", "SQL"}, {"pdf", "PDF"},
        {"pdfs", "PDFs"}, {"ui", "UI"},   {"ux", "UX"},
    };
    return table;
}

// Words that may follow a clock time with a capital and still belong to the same sentence, so «5
// P.M. Monday» loses its dot. They must be lower case, like the letters they are compared with.
const FixedWordSet kTimeContextWords{
    "eastern", "pacific", "central",  "mountain", "atlantic", "alaska",   "hawaii",   "est",
    "edt",     "cst",     "cdt",      "mst",      "mdt",      "pst",      "pdt",      "et",
    "ct",      "mt",      "pt",       "gmt",      "utc",      "bst",      "cet",      "aest",
    "standard", "daylight", "time",   "monday",   "tuesday",  "wednesday", "thursday", "friday",
    "saturday", "sunday", "january",  "february", "march",    "april",    "may",      "june",
    "july",    "august",  "september", "october", "november", "december"};

// Spaces collapsed, then no space before or after a line break.
void tidy_spaces(std::string& text) {
    base::text::collapse_double_spaces(text);
    // Repeats until neither pair is left. Each round takes out at least one space, so the loop
    // ends.
    while (text.find(" \n") != std::string::npos || text.find("\n ") != std::string::npos) {
        base::text::replace_all(text, " \n", "\n");
        base::text::replace_all(text, "\n ", "\n");
    }
}

std::string capitalise_pronoun_i(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'i') continue;
        if (i > 0) {
            const auto before = base::text::decode_before(text, i).cp;
            if (base::text::is_alphanumeric(before) || before == '\'') continue;
        }
        if (i + 1 < text.size() &&
            base::text::is_alphanumeric(base::text::decode_at(text, i + 1).cp))
            continue;
        // Both forms are one byte long, so an offset in text is also the right one in out.
        out[i] = 'I';
    }
    return out;
}

std::string apply_acronym_cases(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphanumeric(d.cp)) {
            word.append(text.substr(i, d.size));
        } else {
            // The call also empties word, so several marks in a row add only themselves.
            push_word_with_acronym_case(word, out);
            out.append(text.substr(i, d.size));
        }
        i += d.size;
    }
    // A word that runs up to the end of the text has no mark after it to trigger the call in the
    // loop.
    push_word_with_acronym_case(word, out);
    return out;
}

constexpr std::u32string_view kTimeTailChars = U"!\"'),:;?]}\u2019\u201D";
// Marks that may stand between the dot and the end of the sentence. kTimeTailChars adds «!», «,»,
// «:», «;» and «?», after which the dot of the abbreviation is dropped.
constexpr std::u32string_view kClosingMarks = U"\"')]}\u2019\u201D";
constexpr std::u32string_view kOpeningMarks = U"\u2018\u201C[{\"'(";

// «at 5 P.M. Eastern» -> «at 5 pm Eastern»; the dot stays only where the sentence ends.
std::string rewrite_clock_time(std::string_view word, std::string_view previous, bool has_previous,
                               std::string_view next, bool has_next, bool break_before_next) {
    // The core runs to the last ASCII letter or dot: «P.M.)» gives the core «P.M.», the tail «)»
    // and the key «pm». A digit inside the core stays in the key, so «5pm» matches neither «am»
    // nor «pm» and is left as written.
    std::size_t core_end = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (base::text::is_ascii_letter(static_cast<unsigned char>(word[i])) || word[i] == '.')
            core_end = i + 1;
    }
    if (core_end == 0) return std::string(word);
    const auto core = word.substr(0, core_end);
    const auto tail = word.substr(core_end);
    std::string key;
    for (char c : core) {
        if (c != '.') key.push_back(base::text::ascii_lower_char(c));
    }
    // The word before must end in a digit, so «10:30 A.M.» is rewritten and «I AM» is not.
    if (!has_previous || previous.empty() ||
        !base::text::is_ascii_digit(static_cast<unsigned char>(previous.back()))) {
        return std::string(word);
    }
    if (key != "am" && key != "pm") return std::string(word);
    if (!base::text::consists_of(tail, kTimeTailChars)) return std::string(word);
    // The dot is first taken as a full stop when only closing marks follow it. At the end of the
    // text or before a line break that stands; otherwise the next word decides.
    bool full_stop = core.back() == '.' && base::text::consists_of(tail, kClosingMarks);
    if (full_stop && has_next && !break_before_next) {
        std::size_t i = 0;
        while (i < next.size() &&
               kOpeningMarks.find(base::text::decode_at(next, i).cp) != std::u32string_view::npos) {
            i += base::text::decode_at(next, i).size;
        }
        const auto first = i < next.size() ? base::text::decode_at(next, i).cp : char32_t{0};
        std::string letters;
        while (i < next.size() && base::text::is_alphabetic(base::text::decode_at(next, i).cp)) {
            base::text::append_lower(letters, base::text::decode_at(next, i).cp);
            i += base::text::decode_at(next, i).size;
        }
        // A capital opens a new sentence unless the word is in the time list: «5 P.M. We left»
        // keeps «pm.», while «5 P.M. Eastern» and «5 P.M. on Monday» give «pm». A next word made
        // up of opening marks alone leaves first at 0, and the dot goes.
        full_stop = (base::text::is_ascii_upper(first) || base::text::is_uppercase(first)) &&
                    !kTimeContextWords.contains(letters);
    }
    std::string out = key;
    if (full_stop) out.push_back('.');
    out.append(tail);
    return out;
}

// Collects the words as byte ranges, then rewrites them one by one and copies the white space
// between them unchanged. The neighbours are taken from the input and not from out, so rewriting
// one word has no effect on how the next is judged.
std::string apply_clock_times(std::string_view text) {
    struct Range {
        std::size_t start;
        std::size_t end;
    };
    std::vector<Range> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_white_space(d.cp)) {
            if (start != std::string_view::npos) words.push_back({start, i});
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.size;
    }
    if (start != std::string_view::npos) words.push_back({start, text.size()});
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto word = text.substr(words[k].start, words[k].end - words[k].start);
        out.append(text.substr(copied, words[k].start - copied));
        const bool has_previous = k > 0;
        const auto previous = has_previous ? text.substr(words[k - 1].start, words[k - 1].end - words[k - 1].start)
                                           : std::string_view();
        const bool has_next = k + 1 < words.size();
        const auto next = has_next ? text.substr(words[k + 1].start, words[k + 1].end - words[k + 1].start)
                                   : std::string_view();
        const bool break_before_next =
            has_next && text.substr(words[k].end, words[k + 1].start - words[k].end).find('\n') !=
                            std::string_view::npos;
        out.append(rewrite_clock_time(word, previous, has_previous, next, has_next, break_before_next));
        copied = words[k].end;
    }
    // White space after the last word, or the whole text when it has no words.
    out.append(text.substr(copied));
    return out;
}

// The first letter upper-cased when it is a small one (after opening quotes or brackets).
std::string capitalise_first_letter(std::string_view entry) {
    std::size_t pos = 0;
    while (pos < entry.size() && !base::text::is_alphanumeric(base::text::decode_at(entry, pos).cp))
        pos += base::text::decode_at(entry, pos).size;
    if (pos >= entry.size()) return std::string(entry);
    const auto first = base::text::decode_at(entry, pos);
    // A digit or a capital in first place means there is nothing to change: «3 days» stays, while
    // «(hello» becomes «(Hello».
    if (!base::text::is_lowercase(first.cp)) return std::string(entry);
    std::string out(entry.substr(0, pos));
    base::text::append_upper(out, first.cp);
    out.append(entry.substr(pos + first.size));
    return out;
}

// The text, or the held text that closes it, ends with a letter or digit.
bool ends_with_alphanumeric(std::string_view text, const HeldTexts* held) {
    if (text.empty()) return false;
    // A placeholder that reaches exactly to the end of the text is judged by its held entry, so an
    // entry ending in «.» or an empty one gives false. Without this step the delimiter itself
    // would be tested.
    if (held && text.back() == '\x03') {
        const auto start = text.rfind('\x02');
        const auto placeholder = start == std::string_view::npos ? std::nullopt : placeholder_at(text, start);
        if (placeholder && start + placeholder->length == text.size() && placeholder->index < held->size()) {
            const auto& entry = (*held)[placeholder->index];
            return !entry.empty() &&
                   base::text::is_alphanumeric(base::text::decode_before(entry, entry.size()).cp);
        }
    }
    return base::text::is_alphanumeric(base::text::decode_before(text, text.size()).cp);
}

// A letter after ". " is capitalised, one right after "." is not («e.g», «file.txt»); «i.e.»
// and «e.g.» are abbreviations inside a sentence, so the word after them keeps its case.
std::string apply_sentence_capitals(std::string_view text, HeldTexts* held) {
    std::string out;
    out.reserve(text.size() + 4);
    // capitalise_next means that the next letter opens a sentence; after_dot means that a dot was
    // just copied with nothing after it yet. In «file.txt» both are set at the «t», which is
    // copied unchanged and clears them. In «Done. next» the space clears after_dot alone, so the
    // «n» gets its capital.
    bool capitalise_next = true;
    bool after_dot = false;
    for (std::size_t i = 0; i < text.size();) {
        // With no held list, or an index beyond its end, the characters are handled as ordinary
        // text.
        if (const auto placeholder = held ? placeholder_at(text, i) : std::nullopt;
            placeholder && placeholder->index < held->size()) {
            // The held text stands where its words will be: it takes the sentence's capital,
            // and what follows it starts a sentence only when it ends one.
            std::string& entry = (*held)[placeholder->index];
            if (capitalise_next && !after_dot) entry = capitalise_first_letter(entry);
            out.append(text.substr(i, placeholder->length));
            i += placeholder->length;
            // An entry that ends in a line feed opens a new sentence whatever comes before the
            // feed. Otherwise its last visible character decides, and an entry that is empty or
            // blank leaves capitalise_next as it was.
            const auto end = base::text::trim_white_space_end(entry);
            if (!entry.empty() && entry.back() == '\n') {
                capitalise_next = true;
            } else if (!end.empty()) {
                capitalise_next = end.back() == '.' || end.back() == '!' || end.back() == '?';
            }
            after_dot = false;
            continue;
        }
        const auto d = base::text::decode_at(text, i);
        if (capitalise_next && base::text::is_alphabetic(d.cp)) {
            if (after_dot) {
                out.append(text.substr(i, d.size));
            } else {
                base::text::append_upper(out, d.cp);
            }
            capitalise_next = false;
            after_dot = false;
            i += d.size;
            continue;
        }
        out.append(text.substr(i, d.size));
        if (d.cp == '\n' || d.cp == '!' || d.cp == '.' || d.cp == '?') {
            capitalise_next = true;
            after_dot = d.cp == '.';
            // i is at the second dot, so the four bytes from i - 3 hold the whole abbreviation.
            // The character before them must not be a letter or digit. In «see e.g. this» the
            // second dot is at i = 7 and bytes 4 to 7 match, so «this» stays small.
            if (d.cp == '.' && i >= 3 && i + 1 <= text.size()) {
                const auto abbreviation = base::text::ascii_lower(text.substr(i - 3, 4));
                const bool starts_word = i < 4 || !base::text::is_alphanumeric(
                                                      base::text::decode_before(text, i - 3).cp);
                if (starts_word && (abbreviation == "i.e." || abbreviation == "e.g.")) {
                    capitalise_next = false;
                }
            }
        } else if (d.cp == ' ') {
            after_dot = false;
        } else {
            // A digit takes the place of the first letter, so in «3 apples» the «a» stays small.
            capitalise_next = false;
            after_dot = false;
        }
        i += d.size;
    }
    return out;
}

}  // namespace

// Appends the table's form of the word, or the word as written when the table has none, and clears
// it so that the caller can collect the next one in the same buffer.
void push_word_with_acronym_case(std::string& word, std::string& out) {
    if (word.empty()) return;
    const auto& table = acronym_cases();
    const auto found = table.find(base::text::to_lower(word));
    out.append(found != table.end() ? found->second : std::string_view(word));
    word.clear();
}

std::string clean_punctuation_and_capitals(std::string_view input, bool extra_formatting, HeldTexts* held) {
    if (input.empty()) return {};
    std::string text(input);
    tidy_spaces(text);
    // Relies on tidy_spaces having run: at most one space is left before a mark, so one
    // replacement for each mark is enough.
    for (auto [from, to] : {std::pair{" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"},
                            {" ;", ";"}, {" :", ":"}}) {
        base::text::replace_all(text, from, to);
    }
    text = capitalise_pronoun_i(text);
    if (extra_formatting) {
        text = apply_acronym_cases(text);
        text = apply_clock_times(text);
    }
    // Comes after the passes above so that a dot dropped from a clock time no longer opens a
    // sentence.
    text = apply_sentence_capitals(text, held);
    auto trimmed = std::string(base::text::trim_white_space(text));
    // Measured with the held texts put back, because a short placeholder may stand for a long
    // passage.
    const std::size_t length = held ? restored_length(*held, trimmed) : trimmed.size();
    // «See you tomorrow» has 16 characters and stays open, while «See you tomorrow morning» has 24
    // and gets its full stop. Text that already ends in a mark gets none.
    if (length > 20 && ends_with_alphanumeric(trimmed, held)) trimmed.push_back('.');
    return std::string(base::text::trim_white_space(trimmed));
}

}  // namespace mt::services::cleanup
