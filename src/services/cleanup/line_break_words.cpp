/*
 * Rewrites variant spellings of line-break commands, such as "newline" or "nu line", to their
 * standard phrase unless the words around them suggest ordinary prose. normalize_line_break_words
 * splits the text into spans, matches them in pairs and then singly, and joins neighbouring
 * matches into groups. group_stays judges each group as a whole from the text before its first
 * match and after its last. Matches already in standard form are not rewritten, but they still
 * take part in the grouping.
 */
#include "services/cleanup/line_break_words.h"

#include <vector>

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

const FixedWordSet kDeterminerWords{
    "the", "a",     "an",  "this", "that", "these", "those", "each", "every", "any",  "no",   "some",
    "its", "his",   "her", "their", "our", "your",  "my",    "one",  "per",   "same", "first", "second"};
// Following words that make the phrase a subject or a noun in a sentence, as in "Newline is". They
// are looked up in lower case with end marks removed.
const FixedWordSet kNextFunctionWords{
    "of",     "in",    "for",     "from",    "to",  "and", "or",  "ends",    "ended",   "end",
    "begins", "began", "starts",  "started", "is",  "was", "will", "has",    "had",     "expires",
    "expired", "runs", "ran",     "lasts"};
const FixedWordSet kPrepositionWords{
    "at",    "with",   "from",  "for", "to",  "by",  "in",   "on",   "into", "via",  "using", "called",
    "named", "about",  "like",  "and", "or",  "is",  "was",  "are",  "were", "be",   "been",  "being"};
const FixedWordSet kNamingNouns{
    "character", "characters", "char",  "chars",   "separator", "separators", "delimiter", "delimiters",
    "escape",    "sequence",   "product", "products", "team",   "teams",      "inc",       "llc",
    "ltd",       "corp",       "company", "group",   "studio",  "studios",    "app",       "brand"};
// After a comma these continue the sentence, so group_stays treats that comma like the end of a
// clause.
const FixedWordSet kClauseWords{"or",   "so",    "not",   "and",    "but",     "who",    "nor",
                                "that", "than",  "which", "rather", "because", "instead"};
// A spoken mark just before the phrase suggests that dictation commands are being given, so it
// turns off the letter-case shortcut in group_stays.
const FixedWordSet kSpokenMarkWords{"comma", "colon", "period", "semicolon"};

struct Span {
    std::size_t start;
    std::size_t end;
};

// A byte range in the text and the phrase to write there. The variant flag is false when the words
// already have the standard form.
struct Match {
    std::string_view phrase;
    std::size_t start;
    std::size_t end;
    bool variant;
};

// Hyphens belong to a span, so "new-line" is matched as one word.
bool is_span_char(char32_t c) { return c == '-' || base::text::is_alphanumeric(c); }

std::vector<Span> find_spans(std::string_view text) {
    std::vector<Span> spans;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (is_span_char(d.cp)) {
            if (start == std::string_view::npos) start = i;
        } else if (start != std::string_view::npos) {
            spans.push_back({start, i});
            start = std::string_view::npos;
        }
        i += d.size;
    }
    if (start != std::string_view::npos) spans.push_back({start, text.size()});
    return spans;
}

// The word must not be empty; find_spans yields only non-empty ranges.
bool hyphen_edged(std::string_view word) { return word.front() == '-' || word.back() == '-'; }

bool only_spaces(std::string_view gap) {
    return !gap.empty() && gap.find_first_not_of(' ') == std::string_view::npos;
}

bool only_white_space_and_clause_marks(std::string_view gap) {
    for (std::size_t i = 0; i < gap.size();) {
        const auto d = base::text::decode_at(gap, i);
        if (!base::text::is_white_space(d.cp) && !is_clause_mark(d.cp)) return false;
        i += d.size;
    }
    return true;
}

bool ends_with_clause_mark(std::string_view text) {
    return !text.empty() && is_clause_mark(static_cast<unsigned char>(text.back()));
}

bool starts_with_lowercase(std::string_view text) {
    return !text.empty() && base::text::is_lowercase(base::text::decode_at(text, 0).cp);
}

// The last white-space-separated token of the text, or empty when there is none.
std::string_view last_token(std::string_view text) {
    const auto trimmed = base::text::trim_white_space_end(text);
    std::size_t start = trimmed.size();
    while (start > 0) {
        const auto d = base::text::decode_before(trimmed, start);
        if (base::text::is_white_space(d.cp)) break;
        start -= d.size;
    }
    return trimmed.substr(start);
}

std::string_view first_token(std::string_view text) {
    const auto trimmed = base::text::trim_white_space_start(text);
    std::size_t end = 0;
    while (end < trimmed.size()) {
        const auto d = base::text::decode_at(trimmed, end);
        if (base::text::is_white_space(d.cp)) break;
        end += d.size;
    }
    return trimmed.substr(0, end);
}

// True means the group is prose and is left as written. Letter case is tried first, then the
// neighbouring words, then a character attached to the end. The order matters only for speed of
// reading, since any one hit is enough to keep the text.
bool group_stays(std::string_view text, const std::vector<Match>& group) {
    const Match& first = group.front();
    const Match& last = group.back();
    const auto before = base::text::trim_white_space_end(text.substr(0, first.start));
    const bool clause_before = ends_with_clause_mark(before);
    std::string word_before;
    bool has_word_before = false;
    const auto token_before = last_token(text.substr(0, first.start));
    if (!clause_before && !token_before.empty()) {
        has_word_before = true;
        word_before = base::text::to_lower(base::text::trim_to_alphanumeric(token_before));
    }
    // A lower-case phrase in the middle of a clause reads as prose: "apples newline pears" stays,
    // while "apples Newline pears" goes on to the other tests.
    const bool starts_lower = !before.empty() && !clause_before &&
                              starts_with_lowercase(text.substr(first.start));
    const bool token_before_lower = !clause_before && starts_with_lowercase(token_before);

    const auto after = text.substr(last.end);
    std::string next_word;
    bool has_next_word = false;
    std::string_view next_token;
    // A next word counts only after a space. Just its end is trimmed, so a token with an opening
    // bracket does not match the word lists.
    if (!after.empty() && after.front() == ' ') {
        next_token = first_token(after);
        if (!next_token.empty()) {
            has_next_word = true;
            next_word = base::text::to_lower(base::text::trim_to_alphanumeric_end(next_token));
        }
    }
    const bool opens_sentence =
        before.empty() || before.back() == '\n' || before.back() == '!' || before.back() == '.' ||
        before.back() == '?';
    // At the start of a sentence, a small letter or digit after the phrase makes it part of that
    // sentence: "Newline characters" stays, "Newline Dear Anna" does not stop here.
    const bool next_lower =
        opens_sentence && has_next_word &&
        (starts_with_lowercase(next_token) ||
         base::text::is_ascii_digit(static_cast<unsigned char>(next_token.front())));
    const auto rest = base::text::trim_white_space_start(after);
    bool clause_end_after = rest.empty() || rest.front() == '!' || rest.front() == '.' ||
                            rest.front() == '?';
    if (!clause_end_after && rest.front() == ',') {
        const auto word =
            base::text::to_lower(base::text::trim_to_alphanumeric_end(first_token(rest.substr(1))));
        // In "the word Newline, which" the comma is followed by a clause word, so the phrase is
        // taken as the end of its clause.
        clause_end_after = kClauseWords.contains(word);
    }

    const auto first_text = text.substr(first.start);
    // "nu" followed by a space is left out of the case shortcut, so "apples nu line pears" becomes
    // "apples new line pears". The word lists below still apply, and "the nu line" stays.
    const bool spaced_nu =
        first_text.size() >= 3 && base::text::ascii_lower_char(first_text[0]) == 'n' &&
        base::text::ascii_lower_char(first_text[1]) == 'u' && first_text[2] == ' ';
    const bool shortcut_allowed = !(has_word_before && kSpokenMarkWords.contains(word_before)) && !spaced_nu;
    // The tests on the following text hold only for a lone match, since a run of commands is less
    // likely to be a noun. With "word Newline." the small letter before and the stop after keep
    // the text; with "Anna Newline." they do not.
    if (shortcut_allowed &&
        (starts_lower ||
         (group.size() == 1 && (next_lower || (clause_end_after && token_before_lower))))) {
        return true;
    }
    if (has_word_before &&
        (kDeterminerWords.contains(word_before) || kPrepositionWords.contains(word_before))) {
        return true;
    }
    if (has_next_word && (kNextFunctionWords.contains(next_word) || kNamingNouns.contains(next_word))) {
        return true;
    }
    if (!after.empty()) {
        const auto c = base::text::decode_at(after, 0).cp;
        // One of these directly after the phrase makes it part of a larger token, as in
        // "Newline/tab" or "Newline's".
        if (c == '\'' || c == '-' || c == '/' || c == '@' || c == '_' || c == 0x2019) return true;
    }
    return false;
}

}  // namespace

bool is_determiner_word(std::string_view lower_word) { return kDeterminerWords.contains(lower_word); }
bool is_next_function_word(std::string_view lower_word) {
    return kNextFunctionWords.contains(lower_word);
}

// Without a second word, hyphens are removed and the joined form is compared, so "new-line" and
// "newline" both match, always as variants. With a second word, a hyphen in either rules out the
// pair, and only the "nu" forms are variants. Case is ignored in both.
std::optional<LineBreakWords> match_line_break_words(std::string_view first,
                                                     std::optional<std::string_view> second) {
    if (!second) {
        std::string joined;
        for (char c : first) {
            if (c != '-') joined.push_back(base::text::ascii_lower_char(c));
        }
        if (joined == "nuline" || joined == "newline") return LineBreakWords{"new line", true};
        if (joined == "nextline") return LineBreakWords{"next line", true};
        if (joined == "nuparagraph" || joined == "newparagraph") {
            return LineBreakWords{"new paragraph", true};
        }
        if (joined == "nextparagraph") return LineBreakWords{"next paragraph", true};
        return std::nullopt;
    }
    if (first.find('-') != std::string_view::npos || second->find('-') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto a = base::text::ascii_lower(first);
    const auto b = base::text::ascii_lower(*second);
    if (a == "nu" && b == "line") return LineBreakWords{"new line", true};
    if (a == "nu" && b == "paragraph") return LineBreakWords{"new paragraph", true};
    if (a == "new" && b == "line") return LineBreakWords{"new line", false};
    if (a == "new" && b == "paragraph") return LineBreakWords{"new paragraph", false};
    if (a == "next" && b == "line") return LineBreakWords{"next line", false};
    if (a == "next" && b == "paragraph") return LineBreakWords{"next paragraph", false};
    if (a == "line" && b == "break") return LineBreakWords{"line break", false};
    return std::nullopt;
}

std::string normalize_line_break_words(std::string_view text) {
    const auto spans = find_spans(text);
    std::vector<Match> matches;
    for (std::size_t k = 0; k < spans.size();) {
        const auto word = text.substr(spans[k].start, spans[k].end - spans[k].start);
        // A span such as "-newline" is passed over, as its outer hyphen ties it to something else.
        if (hyphen_edged(word)) {
            ++k;
            continue;
        }
        if (k + 1 < spans.size()) {
            const auto gap = text.substr(spans[k].end, spans[k + 1].start - spans[k].end);
            const auto next = text.substr(spans[k + 1].start, spans[k + 1].end - spans[k + 1].start);
            if (only_spaces(gap) && !hyphen_edged(next)) {
                // A matched pair uses up both spans, so its second word cannot begin another
                // match. "next line break" is therefore read as "next line", with "break" left
                // over.
                if (auto m = match_line_break_words(word, next)) {
                    matches.push_back({m->phrase, spans[k].start, spans[k + 1].end, m->variant});
                    k += 2;
                    continue;
                }
            }
        }
        if (auto m = match_line_break_words(word, std::nullopt)) {
            matches.push_back({m->phrase, spans[k].start, spans[k].end, m->variant});
        }
        ++k;
    }
    bool any_variant = false;
    for (const auto& m : matches) any_variant = any_variant || m.variant;
    // Standard forms alone need no rewriting, so the text is returned before any grouping.
    if (!any_variant) return std::string(text);

    std::string out;
    out.reserve(text.size() + 8);
    std::size_t copied = 0;
    for (std::size_t g = 0; g < matches.size();) {
        std::size_t h = g + 1;
        // In "Newline newline Pears" both words form one group and become "new line new line
        // Pears". Judged alone, the second would stay, because it is lower case after another
        // word.
        while (h < matches.size() &&
               only_white_space_and_clause_marks(
                   text.substr(matches[h - 1].end, matches[h].start - matches[h - 1].end))) {
            ++h;
        }
        const std::vector<Match> group(matches.begin() + static_cast<std::ptrdiff_t>(g),
                                       matches.begin() + static_cast<std::ptrdiff_t>(h));
        if (!group_stays(text, group)) {
            for (const auto& m : group) {
                // Skipping leaves copied where it was, so a standard form keeps its own spelling
                // and capitals and is copied with the next stretch of text.
                if (!m.variant) continue;
                out.append(text.substr(copied, m.start - copied));
                out.append(m.phrase);
                copied = m.end;
            }
        }
        g = h;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace mt::services::cleanup
