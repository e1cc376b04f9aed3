/*
 * Splits text into words with their byte offsets and judges from spelling, word lists and
 * neighbours whether a capital is likely to mark a name. split_case_words produces the tokens, and
 * the tests on pairs or indexes need those tokens together with the very text they were split
 * from, because they look at the gaps between offsets. is_likely_name_at joins the single-word
 * tests with the check for "may", "can" and "will". No state is kept between calls.
 */
#include "services/cleanup/case_words.h"

#include <array>

#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Titles, greetings and similar words that is_likely_name_at refuses as names even when they are
// capitalised.
const FixedWordSet kAddressWords{
    "dr",       "doctor",   "mr",      "mrs",       "ms",        "miss",      "mx",     "prof",
    "professor", "judge",   "justice", "dear",      "hi",        "hello",     "hey",    "cap",
    "capital",  "spell",    "nurse",   "officer",   "sergeant",  "captain",   "senator", "president",
    "attorney", "counselor", "sister", "brother",   "uncle",     "aunt",      "saint",  "st",
    "mt",       "lord",     "lady",    "sir",       "madam",     "pastor",    "father", "rabbi"};
const FixedWordSet kShortCommonWords{"a",  "an", "am", "as", "at", "be", "by", "do", "go", "he",
                                     "if", "in", "is", "it", "me", "my", "no", "of", "oh", "ok",
                                     "on", "or", "so", "to", "up", "us", "we"};
// After "may", "can" or "will", one of these words prevents the modal reading, since it may begin
// a spoken command.
const FixedWordSet kSpokenCommandWords{"new",   "line",  "next",   "mark",     "full",     "stop",
                                       "comma", "colon", "period", "question", "semicolon", "paragraph"};

struct Pair {
    std::string_view a;
    std::string_view b;
};
// Matched in this order and against lower-cased words.
constexpr std::array<Pair, 6> kSpokenCommandPairs{{{"question", "mark"},
                                                   {"next", "line"},
                                                   {"next", "paragraph"},
                                                   {"full", "stop"},
                                                   {"new", "line"},
                                                   {"new", "paragraph"}}};

bool is_joiner(char32_t c) { return c == '\'' || c == '-' || c == 0x2019; }

bool is_lower_letter(char32_t c) {
    return base::text::is_ascii_lower(c) || base::text::is_lowercase(c);
}

// Expects a non-empty part, since an empty one would pass as digits. "19" is common, while a
// mixture such as "b12" or a part with a non-ASCII letter is not.
bool common_part(std::string_view part) {
    bool digits = true;
    for (char c : part)
        digits = digits && base::text::is_ascii_digit(static_cast<unsigned char>(c));
    if (digits) return true;
    for (char c : part) {
        if (!base::text::is_ascii_letter(static_cast<unsigned char>(c))) return false;
    }
    return kShortCommonWords.contains(part) || is_english_word(part);
}

}  // namespace

std::vector<WordToken> split_case_words(std::string_view text) {
    std::vector<WordToken> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!base::text::is_alphanumeric(base::text::decode_at(text, i).cp)) {
            i += base::text::decode_at(text, i).size;
            continue;
        }
        const std::size_t start = i;
        // Joiners are consumed while scanning, but the word ends after its last letter or digit.
        // In "well-- known" the first word is "well", with end 4, and the next scan resumes at the
        // space.
        std::size_t last_alnum_end = i;
        while (i < text.size()) {
            const auto d = base::text::decode_at(text, i);
            if (base::text::is_alphanumeric(d.cp)) {
                i += d.size;
                last_alnum_end = i;
            } else if (is_joiner(d.cp)) {
                i += d.size;
            } else {
                break;
            }
        }
        const auto written = text.substr(start, last_alnum_end - start);
        words.push_back({base::text::to_lower(written), written, start, last_alnum_end});
        i = last_alnum_end;
        // Step over the cut-off joiners so they start no word of their own.
        while (i < text.size() && is_joiner(base::text::decode_at(text, i).cp))
            i += base::text::decode_at(text, i).size;
    }
    return words;
}

// Each hyphen-separated part must be digits or a capital with no further capital after it, and
// there must be a small letter somewhere. "Smith-Jones" and "Covid-19" pass; "McDonald", "X-1" and
// the single letter "A" do not.
bool is_title_case_word(std::string_view word) {
    if (base::text::char_count(word) < 2) return false;
    const bool hyphenated = word.find('-') != std::string_view::npos;
    bool any_lower = false;
    std::size_t part_start = 0;
    // The equal case handles the empty part after a final hyphen; part_start then moves past the
    // size and ends the loop.
    while (part_start <= word.size()) {
        auto part_end = word.find('-', part_start);
        if (part_end == std::string_view::npos) part_end = word.size();
        const auto part = word.substr(part_start, part_end - part_start);
        bool digits = true;
        for (char c : part)
            digits = digits && base::text::is_ascii_digit(static_cast<unsigned char>(c));
        if (digits) {
            // Digits are accepted only beside other parts, so "2024" alone is no title-case word.
            if (!hyphenated) return false;
        } else {
            const auto first = base::text::decode_at(part, 0);
            if (!base::text::is_capital_letter(first.cp)) return false;
            for (std::size_t i = first.size; i < part.size();) {
                const auto d = base::text::decode_at(part, i);
                if (base::text::is_capital_letter(d.cp)) return false;
                i += d.size;
            }
        }
        for (std::size_t i = 0; i < part.size();) {
            const auto d = base::text::decode_at(part, i);
            any_lower = any_lower || is_lower_letter(d.cp);
            i += d.size;
        }
        part_start = part_end + 1;
    }
    return any_lower;
}

// Looks back from offset, which must not exceed the text size, over blanks, quotes and opening
// brackets. In "Hi. (Bob" it reaches the full stop and returns true; in "Hi, Bob" the comma gives
// false. Reaching the beginning of the text counts as a start. Stepping by bytes works in UTF-8
// because the characters compared are all ASCII.
bool is_sentence_start(std::string_view text, std::size_t offset) {
    std::size_t i = offset;
    while (i > 0) {
        const char c = text[i - 1];
        if (c == ' ' || c == '"' || c == '\t' || c == '\'' || c == '(') {
            --i;
            continue;
        }
        return c == '\n' || c == '!' || c == '.' || c == '?';
    }
    return true;
}

// A joined word is common only if each of its non-empty parts is: "follow-up" is tested as
// "follow" and "up". Empty input or joiners alone give false.
bool is_common_word(std::string_view lower_word) {
    if (kShortCommonWords.contains(lower_word)) return true;
    std::size_t i = 0;
    std::size_t part_start = 0;
    bool any_part = false;
    while (i <= lower_word.size()) {
        const bool at_end = i == lower_word.size();
        const auto d =
            at_end ? base::text::DecodedChar{0, 1} : base::text::decode_at(lower_word, i);
        if (at_end || is_joiner(d.cp)) {
            const auto part = lower_word.substr(part_start, i - part_start);
            if (!part.empty()) {
                if (!common_part(part)) return false;
                any_part = true;
            }
            part_start = i + d.size;
        }
        i += d.size;
    }
    return any_part;
}

// a must come before b, or the unsigned subtraction wraps round. Words that touch also count,
// while a tab or line break between them does not.
bool only_spaces_between(std::string_view text, const WordToken& a, const WordToken& b) {
    const auto gap = text.substr(a.end, b.start - a.end);
    return gap.find_first_not_of(' ') == std::string_view::npos;
}

bool is_spoken_command_pair(std::string_view text, const WordToken& a, const WordToken& b) {
    if (!only_spaces_between(text, a, b)) return false;
    for (const auto& pair : kSpokenCommandPairs) {
        if (a.lower == pair.a && b.lower == pair.b) return true;
    }
    return false;
}

// Tells "May go" from a name: the next word must be common and neither a first name nor a listed
// name-like word. The last word of the text has no follower and gives false.
bool is_modal_before_common_word(const std::vector<WordToken>& words, std::string_view text,
                                 std::size_t index) {
    const auto& word = words[index].lower;
    if (word != "may" && word != "can" && word != "will") return false;
    if (index + 1 >= words.size() || !only_spaces_between(text, words[index], words[index + 1])) return false;
    const auto& next = words[index + 1].lower;
    return is_common_word(next) && !is_first_name(next) && !is_name_like_word_entry(next) &&
           !kSpokenCommandWords.contains(next);
}

bool is_likely_name_at(const std::vector<WordToken>& words, std::string_view text, std::size_t index) {
    const auto& word = words[index];
    if (!is_title_case_word(word.written) || kAddressWords.contains(word.lower) ||
        is_modal_before_common_word(words, text, index)) {
        return false;
    }
    // A common word still counts when it is also a first name; the modal check above has already
    // removed uses such as "Will go".
    return !is_common_word(word.lower) || is_first_name(word.lower);
}

bool is_address_word(std::string_view lower_word) { return kAddressWords.contains(lower_word); }

}  // namespace mt::services::cleanup
