// The spoken capitalisation commands of the formatting rule loop: «caps on» … «caps off»,
// «all caps», «cap» glued to a word and the word «cap».

#include <optional>

#include "services/cleanup/formatting_word_sets.h"
#include "services/cleanup/spoken_formatting.h"
#include "base/text/unicode.h"
#include "services/text/word_lists.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Words that may follow the target of an «all caps» spoken after an article; see apply_all_caps.
// Entries are lower case because the lookup uses the normalised word.
const FixedWordSet kAllCapsAdverbs{"now",    "too",   "soon",     "next",     "also",
                                   "only",   "today", "again",    "first",    "please",
                                   "tonight", "tomorrow", "yesterday", "immediately"};
// Months and weekdays, which lower_follow_on_words must not turn into small letters.
const FixedWordSet kCalendarWords{"january", "february", "march",    "april",   "may",
                                  "june",    "july",     "august",   "september", "october",
                                  "november", "december", "monday",  "tuesday", "wednesday",
                                  "thursday", "friday",  "saturday", "sunday"};

// The rest of `text` after `prefix` (matched in any case) when that rest holds no letter or
// digit.
std::optional<std::string_view> strip_command_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size() || !base::text::starts_with_ascii_ci(text, 0, prefix))
        return std::nullopt;
    // The result is a view into the given text, so it must be copied before that token changes.
    // "off." after the prefix "off" gives ".", while "office" leaves "ice" and is refused.
    const auto rest = text.substr(prefix.size());
    if (base::text::contains_alphanumeric(rest)) return std::nullopt;
    return rest;
}

// False also for text without any letters, such as "2024", so a test for "written in capitals" has
// to ask has_letter or letter_count as well.
bool has_lowercase_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_lowercase(d.cp)) return true;
        i += d.size;
    }
    return false;
}

bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphabetic(d.cp)) return true;
        i += d.size;
    }
    return false;
}

std::size_t letter_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphabetic(d.cp)) ++n;
        i += d.size;
    }
    return n;
}

bool is_name_like_word(std::string_view text) { return is_name_or_calendar_word(normalize_word(text)); }

// Capital words after an «all caps» target that were only capitals because the decoder kept
// the command going: «all caps urgent MEETING TOMORROW.» -> «URGENT meeting tomorrow.».
void lower_follow_on_words(std::vector<FormattingToken>& tokens, std::size_t target) {
    // A target that closes its clause or line has no follow-on words.
    if (has_line_break(tokens[target].gap) || ends_with_clause_mark_char(tokens[target].word)) return;
    std::vector<std::size_t> remembered;
    for (std::size_t k = target + 1; k < tokens.size(); ++k) {
        const auto core = trim_text(tokens[k].word);
        // Five or more bytes, all ASCII capitals. A shorter word such as "API" ends the scan with
        // nothing lowered.
        bool capitals = core.size() >= 5;
        for (char c : core)
            capitals = capitals && base::text::is_ascii_upper(static_cast<unsigned char>(c));
        const auto lower = base::text::ascii_lower(core);
        // All or nothing: one word that fails leaves the remembered ones in capitals too. In
        // "MEETING MONDAY" the weekday stops the scan, so "MEETING" stays as it is.
        if (!capitals || !is_english_word(lower) || kCalendarWords.contains(lower)) return;
        remembered.push_back(k);
        // Only a run of capitals that reaches a clause mark, a line break or the last token is
        // lowered.
        if (has_line_break(tokens[k].gap) || ends_with_clause_mark_char(tokens[k].word) ||
            k + 1 == tokens.size()) {
            for (auto index : remembered)
                tokens[index].word = base::text::to_lower(tokens[index].word);
            return;
        }
    }
}

}  // namespace

// Skips anything before the first letter, so "(hello" becomes "(Hello" and the remaining text is
// kept as written. Digits are skipped as well: "3rd" would become "3Rd", so callers test the word
// first.
std::string capitalize_first_letter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphabetic(d.cp)) {
            base::text::append_upper(out, d.cp);
            out.append(text.substr(i + d.size));
            return out;
        }
        out.append(text.substr(i, d.size));
        i += d.size;
    }
    return out;
}

// Changes nothing unless a matching «caps off» is found on the same line. On success i is left in
// place and then points at the first word put in capitals, because the command before it is gone.
// "caps on hello world caps off." becomes "HELLO WORLD.".
bool apply_caps_on_run(std::vector<FormattingToken>& tokens, std::size_t& i) {
    std::size_t n = 0;
    if (is_command_word(tokens[i].word, "caps-on")) {
        n = 1;
    } else if (base::text::equals_ascii_ci(tokens[i].word, "caps") && i + 1 < tokens.size() &&
               is_command_word(tokens[i + 1].word, "on") && !has_line_break(tokens[i].gap) &&
               !has_line_break(tokens[i + 1].gap)) {
        n = 2;
    } else {
        return false;
    }
    if (!is_command_position(tokens, i, spoken_formatting_word_sets().caps_on_before)) return false;
    const std::size_t p = i + n;
    // There must be room for one word to change and one closing token, which is also why the
    // search below starts at p + 1.
    if (tokens.size() < p + 2) return false;
    // At most 41 words can stand between the commands: with «caps on» at tokens 0 and 1, p is 2
    // and the last place tried for the closing command is token 43.
    const std::size_t last = std::min(p + 41, tokens.size() - 1);
    for (std::size_t k = p + 1; k <= last; ++k) {
        if (has_line_break(tokens[k - 1].gap)) return false;
        std::size_t m = 0;
        std::string tail;
        if (auto rest = strip_command_prefix(tokens[k].word, "caps-off")) {
            m = 1;
            tail = *rest;
        } else if (base::text::equals_ascii_ci(tokens[k].word, "caps") && k + 1 < tokens.size() &&
                   !has_line_break(tokens[k].gap)) {
            if (auto rest_off = strip_command_prefix(tokens[k + 1].word, "off")) {
                m = 2;
                tail = *rest_off;
            }
        }
        if (m == 0) continue;
        for (std::size_t w = p; w < k; ++w) tokens[w].word = base::text::to_upper(tokens[w].word);
        auto& last_word = tokens[k - 1];
        // Punctuation spoken onto «caps off» moves to the last word kept, unless that word already
        // ends with it.
        if (!tail.empty() && !last_word.word.ends_with(tail)) last_word.word.append(tail);
        // The spacing after the closing command replaces the spacing before it, so a line break
        // there survives.
        last_word.gap = tokens[k + m - 1].gap;
        // The later tokens go first; erasing the opening command would shift k.
        erase_tokens(tokens, k, m);
        erase_tokens(tokens, i, n);
        return true;
    }
    return false;
}

// Puts the one word after the command in capitals, removes the command and moves i past that word.
// When it returns false, neither tokens nor i has changed.
bool apply_all_caps(std::vector<FormattingToken>& tokens, std::size_t& i) {
    std::size_t n = 0;
    if (is_command_word(tokens[i].word, "all-caps")) {
        n = 1;
    } else if (base::text::equals_ascii_ci(tokens[i].word, "all") &&
               !has_line_break(tokens[i].gap) && i + 1 < tokens.size() &&
               is_command_word(tokens[i + 1].word, "caps")) {
        n = 2;
    } else {
        return false;
    }
    const std::size_t target = i + n;
    if (target >= tokens.size() || has_line_break(tokens[target - 1].gap)) return false;
    const auto& sets = spoken_formatting_word_sets();
    const auto& t = tokens[target];
    if (!first_alnum_is_letter(t.word) || sets.all_caps_after.contains(normalize_word(t.word))) {
        return false;
    }
    // Outside a command position, the phrase may just describe something, as in "an all caps
    // title". It is taken as a command only after an article, with a target already in capitals
    // and, in the same clause, a next word that is in capitals or a listed adverb: "the all caps
    // URGENT now" can become "the URGENT now".
    if (!is_command_position(tokens, i, sets.all_caps_before)) {
        if (i == 0) return false;
        const auto article = normalize_word(tokens[i - 1].word);
        if (article != "a" && article != "an" && article != "the") return false;
        const auto core = trim_text(t.word);
        if (letter_count(core) < 2 || has_lowercase_letter(core)) return false;
        if (has_line_break(t.gap) || ends_with_clause_mark_char(t.word)) return false;
        if (target + 1 >= tokens.size()) return false;
        const auto& y = tokens[target + 1].word;
        const auto y_core = trim_text(y);
        const bool y_capitals = has_letter(y_core) && !has_lowercase_letter(y_core);
        if (!y_capitals && !kAllCapsAdverbs.contains(normalize_word(y))) return false;
    }
    tokens[target].word = base::text::to_upper(tokens[target].word);
    // Must run before the erase, while target is still the right index.
    lower_follow_on_words(tokens, target);
    erase_tokens(tokens, i, n);
    i += 1;
    return true;
}

// Handles a command written as part of its word: "capJohn" or "cap-John" becomes "John", keeping
// punctuation around it.
bool apply_glued_cap(std::vector<FormattingToken>& tokens, std::size_t& i) {
    const std::string_view word = tokens[i].word;
    const auto core = trim_text(word);
    // The length test also makes reading core[3] valid.
    if (core.size() <= 5 || !base::text::starts_with_ascii_ci(core, 0, "cap")) return false;
    const bool hyphen = core[3] == '-';
    const auto rest = core.substr(hyphen ? 4 : 3);
    if (rest.size() < 3) return false;
    for (char c : rest) {
        if (!base::text::is_ascii_letter(static_cast<unsigned char>(c))) return false;
    }
    const auto lower_rest = base::text::ascii_lower(rest);
    if (spoken_formatting_word_sets().cap_after.contains(lower_rest)) return false;
    bool capital_then_small = base::text::is_ascii_upper(static_cast<unsigned char>(rest[0]));
    bool small_after = false;
    for (char c : rest.substr(1))
        small_after = small_after || base::text::is_ascii_lower(static_cast<unsigned char>(c));
    capital_then_small = capital_then_small && small_after;
    // With a hyphen, or with only three letters left, the rest must itself show a capital followed
    // by small letters, so "cap-table" is left alone. A longer unhyphenated rest may instead be a
    // listed English word.
    const bool word_test = (!hyphen && rest.size() > 3)
                               ? (is_english_word(lower_rest) || capital_then_small)
                               : capital_then_small;
    // A word that exists in its own right is not split: "capsize" stays whole when the word list
    // holds it.
    if (!word_test || is_english_word("cap" + lower_rest)) return false;
    // core is a view into word, so the pointer difference is the number of bytes trimmed in front:
    // 1 for "(capJohn,", whose suffix is then ",".
    const auto prefix_len = static_cast<std::size_t>(core.data() - word.data());
    const auto suffix = word.substr(prefix_len + core.size());
    tokens[i].word = std::string(word.substr(0, prefix_len)) + capitalize_first_letter(rest) +
                     std::string(suffix);
    i += 1;
    return true;
}

bool apply_cap_word(std::vector<FormattingToken>& tokens, std::size_t& i) {
    if (!is_command_word(tokens[i].word, "cap") || i + 1 >= tokens.size() ||
        has_line_break(tokens[i].gap)) {
        return false;
    }
    const auto& sets = spoken_formatting_word_sets();
    if (!is_command_position(tokens, i, sets.cap_before)) return false;
    const auto& target = tokens[i + 1].word;
    const bool inside_sentence = i > 0 && !has_line_break(tokens[i - 1].gap) &&
                                 !ends_with_clause_mark_char(tokens[i - 1].word);
    if (inside_sentence) {
        // Within a sentence, a "CAP" written wholly in capitals is left as a word of its own.
        // Trailing commas are ignored for this, and the comparison is case-sensitive, so "Cap"
        // still counts as a command.
        std::string_view written = tokens[i].word;
        while (!written.empty() && written.back() == ',') written.remove_suffix(1);
        if (written == "CAP") return false;
        // After "to", the word is usually a verb, as in "to cap spending", so a name or calendar
        // word must follow.
        if (normalize_word(tokens[i - 1].word) == "to" && !is_name_like_word(target)) return false;
    }
    if (!first_alnum_is_letter(target) || sets.cap_after.contains(normalize_word(target))) return false;
    tokens[i + 1].word = capitalize_first_letter(target);
    // The target slides into position i, and the step after this moves past it.
    erase_tokens(tokens, i, 1);
    i += 1;
    return true;
}

}  // namespace mt::services::cleanup
