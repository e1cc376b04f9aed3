/*
 * Carries out the joining and capitalising commands spoken inside a dictation. Text without a
 * trace of a command goes back unchanged; otherwise it is split into words that carry the white
 * space after them, the rules edit that token list in place, and the list is joined again. The
 * joining rules and the word tests live here, while the capital rules are called through the
 * header. A rule tests all its guards before it changes a token, so a refusal leaves the list as
 * it was for the next rule.
 */
#include "services/cleanup/spoken_formatting.h"

#include "services/cleanup/formatting_word_sets.h"
#include "base/text/unicode.h"
#include "services/text/word_lists.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

bool is_clause_mark_byte(char c) {
    return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

// A gap belongs to the word before it, so index i asks about the space between tokens i and i + 1.
// Commands do not reach across a line break.
bool gap_free(const std::vector<FormattingToken>& tokens, std::size_t i) {
    return !has_line_break(tokens[i].gap);
}

// Rule 1: «e-nospace mail» -> «email».
bool apply_glued_no_space_suffix(std::vector<FormattingToken>& tokens, std::size_t i) {
    auto& token = tokens[i];
    const auto lower = base::text::ascii_lower(token.word);
    // Counts the bytes to drop: 8 for "-nospace", 9 for "-no-space". The size tests demand at
    // least one byte in front, so a bare "-nospace" is no command. "e-nospace" has 9 bytes and
    // keeps "e".
    std::size_t cut = 0;
    if (lower.ends_with("-nospace") && lower.size() > 8) cut = 8;
    if (lower.ends_with("-no-space") && lower.size() > 9) cut = 9;
    if (cut == 0 || !gap_free(tokens, i) || i + 1 >= tokens.size()) return false;
    if (!first_alnum_is_letter(tokens[i + 1].word)) return false;
    token.word.resize(token.word.size() - cut);
    token.word.append(tokens[i + 1].word);
    // The joined word takes over the gap of the word it swallowed, so the spacing towards the
    // following text survives. This has to happen before that token is erased.
    token.gap = std::move(tokens[i + 1].gap);
    erase_tokens(tokens, i + 1, 1);
    // The index stays on the joined word, so chains resolve: "a-nospace b-nospace c" becomes
    // "ab-nospace c" and then "abc".
    return true;
}

// Rule 2: «hello nospace world» -> «helloworld».
bool apply_no_space_word(std::vector<FormattingToken>& tokens, std::size_t i) {
    if (i == 0 || i + 1 >= tokens.size() || !is_command_word(tokens[i].word, "nospace")) return false;
    if (!gap_free(tokens, i - 1) || !gap_free(tokens, i)) return false;
    if (ends_with_clause_mark_char(tokens[i - 1].word)) return false;
    if (!first_alnum_is_letter(tokens[i + 1].word)) return false;
    tokens[i - 1].word.append(tokens[i + 1].word);
    tokens[i - 1].gap = std::move(tokens[i + 1].gap);
    // Drops the command and the joined word; i then points at whatever followed them. In "a
    // nospace b nospace c" that is the second command, which joins "c" to "ab".
    erase_tokens(tokens, i, 2);
    return true;
}

// Rule 5: «Kno space ate» -> «Kate».
bool apply_letter_no_space(std::vector<FormattingToken>& tokens, std::size_t i) {
    const auto& word = tokens[i].word;
    // The token must be one ASCII letter with "no" stuck to it, and a real English word of that
    // shape is left alone.
    if (word.size() != 3 || !base::text::is_ascii_letter(static_cast<unsigned char>(word[0])) ||
        base::text::ascii_lower(word.substr(1)) != "no" ||
        is_english_word(base::text::ascii_lower(word))) {
        return false;
    }
    if (!gap_free(tokens, i) || i + 2 >= tokens.size()) return false;
    if (!is_command_word(tokens[i + 1].word, "space") || !gap_free(tokens, i + 1)) return false;
    const auto& next = tokens[i + 2].word;
    if (!starts_with_letter(next) ||
        spoken_formatting_word_sets().no_space_after.contains(normalize_word(next))) {
        return false;
    }
    // `word` and `next` refer into the token list, so the new string is built in full before the
    // assignment and the erase below invalidate them.
    tokens[i].word = single_letter_case(tokens, i, word.substr(0, 1), next) + next;
    tokens[i].gap = std::move(tokens[i + 2].gap);
    erase_tokens(tokens, i + 1, 2);
    return true;
}

// Rule 6: «first no space name» -> «firstname».
bool apply_no_space_words(std::vector<FormattingToken>& tokens, std::size_t i) {
    // "no" must stand bare, while "space" may carry one comma. The bounds test covers the two
    // tokens after i that are read below.
    if (i == 0 || i + 2 >= tokens.size() || !base::text::equals_ascii_ci(tokens[i].word, "no"))
        return false;
    if (!is_command_word(tokens[i + 1].word, "space")) return false;
    if (!gap_free(tokens, i - 1) || !gap_free(tokens, i) || !gap_free(tokens, i + 1)) return false;
    const auto& previous = tokens[i - 1].word;
    const auto& next = tokens[i + 2].word;
    if (ends_with_clause_mark_char(previous)) return false;
    const auto& sets = spoken_formatting_word_sets();
    const auto previous_key = normalize_word(previous);
    // An empty key means the previous token is punctuation only, which leaves nothing to join to.
    if (previous_key.empty() || sets.no_space_before.contains(previous_key)) return false;
    if (sets.no_space_after.contains(normalize_word(next))) return false;
    // The next word must start with a letter or digit itself; an opening bracket or quote in front
    // of it blocks the join.
    if (!base::text::is_alphanumeric(base::text::decode_at(next, 0).cp)) return false;
    tokens[i - 1].word = single_letter_case(tokens, i - 1, previous, next) + next;
    tokens[i - 1].gap = std::move(tokens[i + 2].gap);
    erase_tokens(tokens, i, 3);
    return true;
}

}  // namespace

// The caller guarantees that `from + count` does not pass the end of the list.
void erase_tokens(std::vector<FormattingToken>& tokens, std::size_t from, std::size_t count) {
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                 tokens.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// White space before the first word goes to `lead`, and later white space to the word before it: "
// a  b" gives lead " " and the tokens "a" with two spaces and "b" with none. Words are never
// empty, and joining untouched tokens restores the text.
FormattingText split_formatting_tokens(std::string_view text) {
    FormattingText out;
    std::size_t i = 0;
    while (i < text.size() && base::text::is_white_space(base::text::decode_at(text, i).cp))
        i += base::text::decode_at(text, i).size;
    out.lead.assign(text.substr(0, i));
    while (i < text.size()) {
        std::size_t word_end = i;
        while (word_end < text.size() &&
               !base::text::is_white_space(base::text::decode_at(text, word_end).cp)) {
            word_end += base::text::decode_at(text, word_end).size;
        }
        std::size_t gap_end = word_end;
        while (gap_end < text.size() &&
               base::text::is_white_space(base::text::decode_at(text, gap_end).cp)) {
            gap_end += base::text::decode_at(text, gap_end).size;
        }
        out.tokens.push_back({std::string(text.substr(i, word_end - i)),
                              std::string(text.substr(word_end, gap_end - word_end))});
        i = gap_end;
    }
    return out;
}

std::string join_formatting_tokens(const FormattingText& text) {
    std::string out = text.lead;
    for (const auto& token : text.tokens) {
        out.append(token.word);
        out.append(token.gap);
    }
    return out;
}

std::string normalize_word(std::string_view text) {
    return base::text::to_lower(base::text::trim_to_alphanumeric(text));
}

// Leading punctuation is skipped: "(abc" passes, "(4th" fails on the digit, and a word with no
// letter or digit fails.
bool first_alnum_is_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        if (base::text::is_alphanumeric(d.cp)) return base::text::is_alphabetic(d.cp);
        i += d.size;
    }
    return false;
}

bool starts_with_letter(std::string_view text) {
    return !text.empty() && base::text::is_alphabetic(base::text::decode_at(text, 0).cp);
}

bool has_line_break(std::string_view gap) { return gap.find('\n') != std::string_view::npos; }

bool ends_with_clause_mark_char(std::string_view word) {
    return !word.empty() && is_clause_mark_byte(word.back());
}

// Unlike the clause marks, comma and semicolon do not count here, because a capital after them
// does not open a sentence.
bool ends_with_sentence_mark(std::string_view word) {
    return !word.empty() &&
           (word.back() == '!' || word.back() == '.' || word.back() == ':' || word.back() == '?');
}

bool is_command_position(const std::vector<FormattingToken>& tokens, std::size_t i,
                         const FixedWordSet& guard_words) {
    // The start of the text, a line break or a clause mark settles the matter before the word
    // itself is looked at. So "50. cap" is a command position, while "50 cap" is not because of
    // the digits.
    if (i == 0) return true;
    const auto& previous = tokens[i - 1];
    if (has_line_break(previous.gap) || ends_with_clause_mark_char(previous.word)) return true;
    const auto key = normalize_word(previous.word);
    for (char c : key) {
        if (base::text::is_ascii_digit(static_cast<unsigned char>(c))) return false;
    }
    return !guard_words.contains(key);
}

// Lowers a lone capital that is about to be joined to a lower-case word in mid-sentence: "the X no
// space ray" gives "xray". At the start of the text, after a line break or after a sentence mark
// the capital stays, as it does in longer text.
std::string single_letter_case(const std::vector<FormattingToken>& tokens, std::size_t j,
                               std::string_view text, std::string_view next_text) {
    if (text.empty() || next_text.empty()) return std::string(text);
    const auto letter = base::text::decode_at(text, 0);
    const bool one_capital = letter.size == text.size() && (base::text::is_ascii_upper(letter.cp) ||
                                                            base::text::is_uppercase(letter.cp));
    const auto next = base::text::decode_at(next_text, 0).cp;
    const bool next_lower = base::text::is_ascii_lower(next) || base::text::is_lowercase(next);
    if (one_capital && next_lower && j > 0 && !has_line_break(tokens[j - 1].gap) &&
        !ends_with_sentence_mark(tokens[j - 1].word)) {
        return base::text::to_lower(text);
    }
    return std::string(text);
}

bool is_command_word(std::string_view word, std::string_view command) {
    if (word.size() == command.size() + 1 && word.back() == ',') word.remove_suffix(1);
    return base::text::equals_ascii_ci(word, command);
}

std::string apply_spoken_formatting_commands(std::string_view text) {
    if (text.empty()) return {};
    // Cheap test that spares most work; "cap" also covers "caps on" and "all caps".
    if (!base::text::contains_ascii_ci(text, "cap") &&
        !base::text::contains_ascii_ci(text, "no space") &&
        !base::text::contains_ascii_ci(text, "nospace") &&
        !base::text::contains_ascii_ci(text, "no-space")) {
        return std::string(text);
    }
    spoken_formatting_word_sets();
    auto parts = split_formatting_tokens(text);
    auto& tokens = parts.tokens;
    std::size_t i = 0;
    while (i < tokens.size()) {
        // The first rule that applies ends the chain, so their order matters. The index is then
        // not advanced here, which gives the changed list another try at the same place; the
        // capital rules take `i` by reference and may move it themselves.
        if (apply_glued_no_space_suffix(tokens, i) || apply_no_space_word(tokens, i) ||
            apply_caps_on_run(tokens, i) || apply_all_caps(tokens, i) ||
            apply_letter_no_space(tokens, i) || apply_no_space_words(tokens, i) ||
            apply_glued_cap(tokens, i) || apply_cap_word(tokens, i)) {
            continue;
        }
        ++i;
    }
    return join_formatting_tokens(parts);
}

}  // namespace mt::services::cleanup
