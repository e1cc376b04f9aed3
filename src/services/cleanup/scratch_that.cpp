/*
 * Finds spoken «scratch that» commands and rewrites them as «scratch that.», with the next word
 * capitalised. apply_scratch_that_forms scans for «scratch» and asks command_end whether a command
 * stands there and how much text it covers, including a clause mark or a spoken full stop. What is
 * not a command is copied as it was. Positions are byte offsets into the input, which stays
 * unchanged while a separate output grows.
 */
#include "services/cleanup/scratch_that.h"

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Words that show a preceding «period» or «full stop» to be part of the sentence, as in «scratch
// that period of time». Entries are lower case because alpha_word_at lower-cases what it returns.
const FixedWordSet kFollowWords{
    "of",     "in",      "for",    "from",    "to",      "and",    "or",     "is",     "was",
    "were",   "will",    "has",    "had",     "ends",    "ended",  "end",    "begins", "began",
    "starts", "started", "expires", "expired", "runs",   "ran",    "lasts",  "lasted", "during",
    "after",  "before",  "when",   "while",   "where",   "which",  "that",   "we",     "they",
    "he",     "she",     "i",      "you",     "it",      "would",  "should", "could",  "can",
    "may",    "might",   "must",   "did",     "does"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_sentence_end(char32_t c) { return c == '\n' || c == '!' || c == '.' || c == '?'; }

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    return pos;
}

// The text ends with `word` as a whole word, ignoring ASCII case.
bool ends_with_word(std::string_view text, std::string_view word) {
    if (!base::text::ends_with_ascii_ci(text, word)) return false;
    const std::size_t start = text.size() - word.size();
    return start == 0 || !base::text::is_alphanumeric(base::text::decode_before(text, start).cp);
}

// The end of a spoken «period» or «full stop» at pos, or nothing.
std::optional<std::size_t> spoken_full_stop_at(std::string_view text, std::size_t pos) {
    for (std::string_view words : {"period", "full stop"}) {
        if (base::text::starts_with_ascii_ci(text, pos, words) &&
            !base::text::alphanumeric_at(text, pos + words.size())) {
            return pos + words.size();
        }
    }
    return std::nullopt;
}

// Where the command that starts at p ends, or nothing when it is not a command.
std::optional<std::size_t> command_end(std::string_view text, std::size_t p) {
    if (p > 0 && base::text::is_alphanumeric(base::text::decode_before(text, p).cp))
        return std::nullopt;
    // The whole run of letters is compared, so «scratched» and «scratching» are turned down here.
    const auto scratch = alpha_word_at(text, p);
    if (!scratch || scratch->first != "scratch") return std::nullopt;
    if (!is_command_place(text, p)) return std::nullopt;
    // Allows one mark and blanks between the two words, so «scratch, that» still counts.
    const std::size_t that_pos = skip_blanks(text, skip_clause_mark(text, scratch->second));
    const auto that = alpha_word_at(text, that_pos);
    if (!that || that->first != "that") return std::nullopt;
    if (that->second < text.size()) {
        // «that's», with a straight or a curly apostrophe, and hyphenated forms are different
        // words, not the end of a command.
        const auto after = base::text::decode_at(text, that->second).cp;
        if (after == '\'' || after == '-' || after == 0x2019) return std::nullopt;
    }
    const std::size_t e = skip_clause_mark(text, that->second);
    const std::size_t q = skip_blanks(text, e);
    // A command needs an ending: a clause mark, or the end of the line or text after blanks.
    // «scratch that itch» has neither and is rejected below, unless a spoken full stop follows.
    const bool closed = e != that->second || q == text.size() || text[q] == '\n';
    if (auto words_end = spoken_full_stop_at(text, q)) {
        const std::size_t f = skip_clause_mark(text, *words_end);
        // A mark after the spoken full stop settles the matter. Without one the next word decides:
        // «scratch that period take 5 mg» is a command, «scratch that period was long» is not.
        if (f == *words_end) {
            const auto next = alpha_word_at(text, skip_blanks(text, *words_end));
            if (next && kFollowWords.contains(next->first)) return std::nullopt;
        }
        return f;
    }
    if (!closed) return std::nullopt;
    return e;
}

}  // namespace

std::optional<std::pair<std::string, std::size_t>> alpha_word_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || !base::text::is_alphabetic(base::text::decode_at(text, pos).cp))
        return std::nullopt;
    std::size_t end = pos;
    while (end < text.size() && base::text::is_alphabetic(base::text::decode_at(text, end).cp))
        end += base::text::decode_at(text, end).size;
    // The end is measured in the original text, as lower-casing can change a word's length in
    // bytes.
    return std::pair{base::text::to_lower(text.substr(pos, end - pos)), end};
}

std::size_t skip_clause_mark(std::string_view text, std::size_t pos) {
    if (pos < text.size() && (text[pos] == '!' || text[pos] == ';' || text[pos] == ',' || text[pos] == '.')) {
        return pos + 1;
    }
    return pos;
}

bool is_command_place(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    // Commas are passed over but do not open a sentence themselves: for «No fever, scratch that»
    // the walk stops after «fever», and the answer is false.
    std::size_t back = pos;
    while (back > 0 && (is_blank(text[back - 1]) || text[back - 1] == ',')) --back;
    if (back == 0) return true;
    if (is_sentence_end(base::text::decode_before(text, back).cp)) return true;
    const auto before = text.substr(0, back);
    return ends_with_word(before, "period") || ends_with_word(before, "full stop");
}

std::string apply_scratch_that_forms(std::string_view text) {
    if (!base::text::contains_ascii_ci(text, "scratch")) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        const std::size_t p = base::text::find_ascii_ci(text, "scratch", search);
        if (p == std::string_view::npos) break;
        const auto c = command_end(text, p);
        if (!c) {
            search = p + 7;
            continue;
        }
        out.append(text.substr(copied, p - copied));
        // Copies the word from the input, so «Scratch» keeps its capital.
        out.append(text.substr(p, 7));
        out.append(" that.");
        const std::size_t r = skip_blanks(text, *c);
        if (r < text.size() && base::text::is_alphanumeric(base::text::decode_at(text, r).cp)) {
            // Keeps the blanks that were there, or adds one where the mark touched the next word:
            // «scratch that,take» becomes «scratch that. Take».
            out.append(r > *c ? text.substr(*c, r - *c) : std::string_view(" "));
            const auto d = base::text::decode_at(text, r);
            base::text::append_upper(out, d.cp);
            copied = r + d.size;
        } else {
            // Before a line break, a mark or the end there is nothing to capitalise, so copying
            // resumes right behind the command and blanks there survive.
            copied = *c;
        }
        search = std::max(p + 7, copied);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace mt::services::cleanup
