/*
 * Applies corrections that a speaker made aloud, so only the corrected wording remains. A bare «no
 * wait» between two quantities is first given commas, which turns it into a marker that the next
 * step recognises. That step replaces the words before a marker with those after it, and the last
 * one deletes sentences cancelled by a restart phrase. The order matters, since each step works on
 * the text left by the one before. Where no clear point of replacement is found, the words stay as
 * dictated.
 */
#include "services/cleanup/self_corrections.h"

#include <array>
#include <optional>
#include <vector>

#include "services/cleanup/scratch_that.h"
#include "base/text/string_edits.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Every entry has three to seven letters, and is_number_word rejects other lengths before looking
// here; a longer word needs that limit raised too.
const FixedWordSet kNumberWords{"one",   "two",   "six",    "ten",    "four",   "five",    "nine",
                                "half",  "three", "seven",  "eight",  "forty",  "fifty",   "point",
                                "eleven", "twelve", "twenty", "thirty", "fifteen", "hundred"};
const FixedWordSet kUnitWords{
    "mg",        "mcg",        "g",         "kg",          "ml",       "l",       "units",
    "unit",      "meq",        "mmol",      "milligram",   "milligrams", "microgram", "micrograms",
    "milliliter", "milliliters", "gram",    "grams",       "tablet",   "tablets", "tab",
    "tabs",      "capsule",    "capsules",  "puff",        "puffs",    "drop",    "drops",
    "percent",   "hours",      "hour",      "days",        "day",      "weeks",   "week",
    "minutes",   "minute"};
constexpr std::array<std::string_view, 4> kCorrectionMarkers{", wait no, ", ", wait, no, ",
                                                             ", no wait, ", ", no, wait, "};
constexpr std::array<std::string_view, 2> kRestartPhrases{"scratch that", "let me start over"};

// A run of letters, digits and full stops, not necessarily a number. `end` lies past any trailing
// full stops, while `key` leaves them out: «mg.» has the key «mg».
struct NumberToken {
    std::size_t start;
    std::size_t end;
    std::string key;
};

std::vector<NumberToken> number_tokens(std::string_view text) {
    std::vector<NumberToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = base::text::decode_at(text, i);
        if (!base::text::is_alphanumeric(d.cp)) {
            i += d.size;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size()) {
            const auto c = base::text::decode_at(text, i);
            // Full stops inside a run keep a decimal such as «2.5» in one token.
            if (!base::text::is_alphanumeric(c.cp) && c.cp != '.') break;
            i += c.size;
        }
        auto body = text.substr(start, i - start);
        while (!body.empty() && body.back() == '.') body.remove_suffix(1);
        tokens.push_back({start, i, base::text::to_lower(body)});
    }
    return tokens;
}

// A leading digit is enough, so «5mg» written as one word counts as a quantity.
bool is_quantity(const NumberToken& token) {
    return (!token.key.empty() &&
            base::text::is_ascii_digit(static_cast<unsigned char>(token.key[0]))) ||
           is_number_word(token.key);
}

// Accepts spaces with at most one comma. An empty gap, a line break or any other mark fails, so a
// match cannot run across them.
bool is_soft_gap(std::string_view gap) {
    std::size_t commas = 0;
    std::size_t spaces = 0;
    for (char c : gap) {
        if (c == ',') {
            ++commas;
        } else if (c == ' ') {
            ++spaces;
        } else {
            return false;
        }
    }
    return commas <= 1 && spaces >= 1;
}

// Takes the words in either order, and «weight» as well, which sounds the same as «wait».
bool is_wait_pair(std::string_view a, std::string_view b) {
    return (a == "no" && b == "wait") || (a == "wait" && b == "no") || (a == "no" && b == "weight") ||
           (a == "weight" && b == "no");
}

// «take 5 mg no wait 10 mg» -> «take 5 mg, no wait, 10 mg».
std::string mark_spoken_no_wait(std::string_view text) {
    const auto tokens = number_tokens(text);
    // A match needs four tokens: one before the pair, the pair itself and a quantity after it.
    if (tokens.size() < 4) return std::string(text);
    auto gap = [&](std::size_t a) { return text.substr(tokens[a].end, tokens[a + 1].start - tokens[a].end); };
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 1; i + 2 < tokens.size();) {
        bool match = is_wait_pair(tokens[i].key, tokens[i + 1].key) && is_soft_gap(gap(i - 1)) &&
                     is_soft_gap(gap(i)) && is_soft_gap(gap(i + 1)) && is_quantity(tokens[i + 2]);
        if (match) {
            // The word before the pair may be a unit if a quantity stands before it, separated by
            // spaces alone. In «5 mg no wait 10 mg», «mg» passes because of the «5». The i >= 2
            // test keeps the unsigned index from wrapping.
            const bool unit_after_quantity =
                kUnitWords.contains(tokens[i - 1].key) && i >= 2 &&
                gap(i - 2).find_first_not_of(' ') == std::string_view::npos && !gap(i - 2).empty() &&
                is_quantity(tokens[i - 2]);
            match = is_quantity(tokens[i - 1]) || unit_after_quantity;
        }
        if (match) {
            // The span covers the pair and the gaps on both sides, so commas already there are
            // replaced and not doubled.
            spans.push_back({tokens[i - 1].end, tokens[i + 2].start});
            // Continues behind the second quantity, which can then serve as the left side of
            // another match, as in «5 no wait 10 no wait 15». Spans therefore stay in order and do
            // not overlap.
            i += 3;
        } else {
            ++i;
        }
    }
    if (spans.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for (auto [start, end] : spans) {
        out.append(text.substr(copied, start - copied));
        out.append(", no wait, ");
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Drops everything but letters and digits, inside the word too, so «Mid-line,» and «midline» give
// the same key. A word of punctuation alone gives an empty key.
std::string word_match_key(std::string_view word) {
    std::string key;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        if (base::text::is_alphanumeric(d.cp)) base::text::append_lower(key, d.cp);
        i += d.size;
    }
    return key;
}

// `text` is a view into the string being edited and `start` its byte offset there; both are void
// once that string is replaced.
struct ClauseWord {
    std::size_t start;
    std::string_view text;
};

std::vector<ClauseWord> clause_words(std::string_view text, std::size_t from, std::size_t to) {
    std::vector<ClauseWord> words;
    for (auto piece : base::text::split_white_space(text.substr(from, to - from))) {
        words.push_back({static_cast<std::size_t>(piece.data() - text.data()), piece});
    }
    return words;
}

bool starts_upper(std::string_view text) {
    return !text.empty() && base::text::is_uppercase(base::text::decode_at(text, 0).cp);
}

// Picks the word from which the correction takes over, or nothing. The nearest of the last six
// words equal to the correction's first word wins: «in the left arm, no wait, the right arm»
// restarts at «the» and gives «in the right arm».
std::optional<std::size_t> choose_anchor(const std::vector<ClauseWord>& words, std::string_view correction,
                                         std::string_view first_key) {
    const std::size_t lowest = words.size() > 6 ? words.size() - 6 : 0;
    for (std::size_t k = words.size(); k-- > lowest;) {
        if (word_match_key(words[k].text) == first_key) return k;
    }
    // With no shared word, two capitalised words are taken as alternatives: «on Monday, no wait,
    // Tuesday» becomes «on Tuesday». At least two words are required, so a capital that merely
    // opens a one-word clause does not count.
    if (words.size() >= 2 && starts_upper(words.back().text) && starts_upper(correction)) {
        return words.size() - 1;
    }
    if (!correction.empty() &&
        base::text::is_ascii_digit(static_cast<unsigned char>(correction[0]))) {
        // A correction that begins with a digit replaces from the nearest word that also does:
        // «take 5 mg, no wait, 10 mg» restarts at «5» and gives «take 10 mg».
        for (std::size_t k = words.size(); k-- > lowest;) {
            if (base::text::is_ascii_digit(static_cast<unsigned char>(words[k].text[0]))) return k;
        }
    }
    return std::nullopt;
}

bool is_clause_boundary(char c) {
    return c == '\n' || c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}
bool is_sentence_boundary(char c) { return c == '\n' || c == '!' || c == '.' || c == '?'; }

std::string collapse_markers(std::string text) {
    for (auto marker : kCorrectionMarkers) {
        std::size_t search = 0;
        while (true) {
            const std::size_t at = base::text::find_ascii_ci(text, marker, search);
            if (at == std::string::npos) break;
            const std::size_t marker_end = at + marker.size();
            // Only words of the clause directly before the marker can be replaced, so the walk
            // back stops at the nearest boundary mark.
            std::size_t clause_start = at;
            while (clause_start > 0 && !is_clause_boundary(text[clause_start - 1])) --clause_start;
            const std::string_view rest = std::string_view(text).substr(marker_end);
            const auto correction = base::text::trim_white_space_start(rest);
            std::size_t first_end = 0;
            while (first_end < correction.size() &&
                   !base::text::is_white_space(base::text::decode_at(correction, first_end).cp)) {
                first_end += base::text::decode_at(correction, first_end).size;
            }
            const auto first_key = word_match_key(correction.substr(0, first_end));
            // Nothing usable follows the marker, so it stays in the text. Searching on from its
            // end avoids finding it again.
            if (first_key.empty()) {
                search = marker_end;
                continue;
            }
            const auto words = clause_words(text, clause_start, at);
            const auto anchor = choose_anchor(words, correction, first_key);
            if (!anchor) {
                search = marker_end;
                continue;
            }
            const auto before = base::text::trim_white_space_end(
                std::string_view(text).substr(0, words[*anchor].start));
            std::string rebuilt(before);
            if (!rebuilt.empty()) rebuilt.push_back(' ');
            // Resumes where the correction begins, so a second marker inside it is handled as
            // well: 5 mg, then 10 mg, then 15 mg ends as 15 mg.
            search = rebuilt.size();
            rebuilt.append(rest);
            // Assigned last, because `rest` and the clause words are views into the old text.
            text = std::move(rebuilt);
        }
    }
    return text;
}

// A sentence cancelled with «scratch that.» or «let me start over,» goes; only where the
// phrase opens a sentence, so «I need to scratch that, it itches» stays as dictated.
std::string drop_restarted_sentences(std::string text) {
    for (auto phrase : kRestartPhrases) {
        std::size_t search = 0;
        while (true) {
            const std::size_t at = base::text::find_ascii_ci(text, phrase, search);
            if (at == std::string::npos) break;
            const std::size_t end = at + phrase.size();
            // The phrase must be a whole word run with a mark right behind it. A bare «scratch
            // that» is left alone, which is why apply_scratch_that_forms writes the full stop.
            const bool whole =
                (at == 0 || !base::text::is_alphanumeric(base::text::decode_before(text, at).cp)) &&
                end < text.size() &&
                (text[end] == '!' || text[end] == ',' || text[end] == '.' || text[end] == ';');
            if (!whole || !is_command_place(text, at)) {
                search = end;
                continue;
            }
            std::size_t kept = end + 1;
            while (kept < text.size() && text[kept] == ' ') ++kept;
            // Goes back to the start of the sentence that holds the phrase. After a spoken
            // «period» this is the sentence to cancel, since no written mark separates the two.
            std::size_t cancelled = at;
            while (cancelled > 0 && !is_sentence_boundary(text[cancelled - 1])) --cancelled;
            // Only blanks before the phrase mean that it is a sentence of its own, so the one
            // before it is cancelled: «Lungs clear. Heart normal. Scratch that. Heart irregular.»
            // becomes «Lungs clear. Heart irregular.» At the start of the text there is no earlier
            // sentence, and the phrase alone goes.
            if (cancelled != 0 && base::text::trim_white_space(
                                      std::string_view(text).substr(cancelled, at - cancelled))
                                      .empty()) {
                std::size_t earlier = cancelled - 1;
                while (earlier > 0 && !is_sentence_boundary(text[earlier - 1])) --earlier;
                cancelled = earlier;
            }
            const auto rest = std::string_view(text).substr(kept);
            std::string rebuilt(
                base::text::trim_white_space_end(std::string_view(text).substr(0, cancelled)));
            if (cancelled != 0 && !rest.empty()) rebuilt.push_back(' ');
            rebuilt.append(rest);
            text = std::move(rebuilt);
            // Searches again from the cut, so two commands in a row cancel two sentences. The
            // limit is needed because trimming can leave the text shorter than `cancelled`.
            search = std::min(cancelled, text.size());
        }
    }
    return text;
}

}  // namespace

bool is_number_word(std::string_view word) {
    const auto trimmed = base::text::trim_to_alphanumeric(word);
    // Measured after surrounding punctuation is trimmed, so «six,» still passes.
    if (trimmed.size() < 3 || trimmed.size() > 7) return false;
    return kNumberWords.contains(base::text::ascii_lower(trimmed));
}

std::string collapse_self_corrections(std::string_view input) {
    auto text = mark_spoken_no_wait(input);
    text = collapse_markers(std::move(text));
    text = drop_restarted_sentences(std::move(text));
    // Spacing is tidied at the end, once all cuts are made, and this applies even to text that
    // held no correction.
    base::text::collapse_double_spaces(text);
    return std::string(base::text::trim_white_space(text));
}

}  // namespace mt::services::cleanup
