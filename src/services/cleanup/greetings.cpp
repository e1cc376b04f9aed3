/*
 * Takes one trailing full stop off a text when its last line is a sign-off and the lines around it
 * read like a letter. fix_greeting_signoff_punctuation first checks the last line alone, then
 * collects the non-blank lines for is_letter, which looks at the line before last, the opening
 * line and the middle in turn. After that the last line must still prove to be a closing phrase or
 * a name. A failed check returns the text unchanged, so a doubtful case keeps its stop.
 */
#include "services/cleanup/greetings.h"

#include <array>

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::cleanup {
namespace {

using namespace mt::services::text;

// Compared as whole leading words of the first line, so "Hi Anna," counts while "History" does
// not.
constexpr std::array<std::string_view, 8> kGreetings{"hi",        "hello",        "hey",
                                                     "dear",      "greetings",    "good morning",
                                                     "good afternoon", "good evening"};
// These also start ordinary sentences, so is_letter accepts them only when the first sentence has
// three words or fewer.
constexpr std::array<std::string_view, 8> kShortOpeners{"thanks",    "thank you", "morning", "afternoon",
                                                        "evening",   "team",      "all",     "everyone"};
// Looked up with lower-cased text whose end marks are gone, so new entries need that form. The
// longest have three words, which matches the word limit for the last line in
// fix_greeting_signoff_punctuation; a longer phrase would not be reached there.
const FixedWordSet kClosingPhrases{
    "best",         "thanks",       "cheers",          "warmly",        "regards",
    "thank you",    "sincerely",    "take care",       "many thanks",   "yours truly",
    "best wishes",  "with thanks",  "thanks again",    "best regards",  "kind regards",
    "warm regards", "all the best", "respectfully",    "thank you again", "warmest regards",
    "yours sincerely", "sincerely yours"};
const FixedWordSet kSecondPersonWords{"you", "your", "yours", "you're", "you'll", "you've"};
// Words that look like names once capitalised but are replies, headings or instructions. They keep
// "Approved." from passing as a signature and "Plan," from passing as an addressee. Some, such as
// "thanks", are closing phrases too, and on the last line the closing phrase wins.
const FixedWordSet kStandaloneWords{
    "yes",        "no",          "done",       "ok",         "okay",        "sure",        "great",
    "agreed",     "noted",       "perfect",    "correct",    "understood",  "approved",    "confirmed",
    "absolutely", "definitely",  "maybe",      "thanks",     "fine",        "good",        "excellent",
    "right",      "true",        "false",      "none",       "nothing",     "same",        "again",
    "later",      "soon",        "now",        "tomorrow",   "today",       "yesterday",   "stable",
    "continue",   "continued",   "unchanged",  "improved",   "improving",   "resolved",    "unremarkable",
    "normal",     "abnormal",    "negative",   "positive",   "denied",      "denies",      "pending",
    "deferred",   "declined",    "discharged", "admitted",   "reviewed",    "signed",      "granted",
    "dismissed",  "sustained",   "overruled",  "settled",    "closed",      "open",        "paid",
    "unpaid",     "accepted",    "rejected",   "complete",   "completed",   "na",          "n/a",
    "follow-up",  "monitor",     "observe",    "observation", "recheck",    "repeat",      "tbd",
    "go",         "stop",        "wait",       "call",       "send",        "review",      "sign",
    "read",       "check",       "proceed",    "hold",       "start",       "finish",      "see",
    "submit",     "file",        "approve",    "reply",      "respond",     "confirm",     "advise",
    "discuss",    "print",       "save",       "delete",     "cancel",      "begin",       "end",
    "enjoy",      "welcome",     "congratulations", "agree", "disagree",    "please",      "plan",
    "assessment", "impression",  "subjective", "objective",  "findings",    "summary",     "conclusion",
    "conclusions", "diagnosis",  "history",    "notes",      "note",        "recommendation",
    "recommendations", "disposition", "signature", "attachments", "attachment", "enclosure",
    "enclosures", "background",  "facts",      "argument",   "analysis",    "issue",       "issues",
    "holding",    "order",       "exhibits",   "agenda",     "action",      "actions",     "next"};

std::string plain_word(std::string_view word) {
    return base::text::to_lower(base::text::trim_to_alphanumeric(word));
}

std::vector<std::string> plain_words(std::string_view line) {
    std::vector<std::string> words;
    for (auto piece : base::text::split_white_space(line)) words.push_back(plain_word(piece));
    return words;
}

// The words must already be in plain_word form, since they are compared exactly with the
// lower-case phrase. A line shorter than the phrase fails: "good" alone does not match "good
// morning".
bool begins_with_words(const std::vector<std::string>& words, std::string_view phrase) {
    std::size_t k = 0;
    for (auto part : base::text::split_white_space(phrase)) {
        if (k >= words.size() || words[k] != part) return false;
        ++k;
    }
    return true;
}

// Needs a capital first and then only letters, hyphens or straight apostrophes, so "Anne-Marie"
// and "O'Brien" pass while "R2" and "J." fail. A single capital passes here. Characters are
// decoded one by one because a letter may take several bytes.
bool first_line_name_shape(std::string_view word) {
    if (word.empty()) return false;
    const auto first = base::text::decode_at(word, 0);
    if (!base::text::is_ascii_upper(first.cp) && !base::text::is_uppercase(first.cp)) return false;
    for (std::size_t i = first.size; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        if (!base::text::is_alphabetic(d.cp) && d.cp != '-' && d.cp != '\'') return false;
        i += d.size;
    }
    return true;
}

// Stricter than the first-line test: a lower-case letter must follow the capital. "Mary" passes;
// "J" and "ASAP" do not, so an abbreviation on the last line is not read as a signature.
bool signature_name_shape(std::string_view word) {
    if (!first_line_name_shape(word) || base::text::char_count(word) < 2) return false;
    for (std::size_t i = base::text::decode_at(word, 0).size; i < word.size();) {
        const auto d = base::text::decode_at(word, i);
        if (base::text::is_ascii_lower(d.cp) || base::text::is_lowercase(d.cp)) return true;
        i += d.size;
    }
    return false;
}

// Expects lower-case text. An apostrophe belongs to the word, so "you're" is looked up whole, and
// "youth" does not match "you".
bool has_second_person_word(std::string_view lower_text) {
    std::size_t i = 0;
    while (i < lower_text.size()) {
        auto is_word_char = [](char32_t c) { return c == '\'' || base::text::is_alphanumeric(c); };
        if (!is_word_char(base::text::decode_at(lower_text, i).cp)) {
            i += base::text::decode_at(lower_text, i).size;
            continue;
        }
        const std::size_t start = i;
        while (i < lower_text.size() && is_word_char(base::text::decode_at(lower_text, i).cp)) {
            i += base::text::decode_at(lower_text, i).size;
        }
        if (kSecondPersonWords.contains(lower_text.substr(start, i - start))) return true;
    }
    return false;
}

// Needs at least two lines, none of them blank, which the caller ensures; with fewer, the index of
// the line before last would wrap around. The tests run from the strongest sign, a closing phrase
// above the signature, to the weakest, a bare name as salutation.
bool is_letter(const std::vector<std::string_view>& lines) {
    auto second_last = std::string(lines[lines.size() - 2]);
    while (!second_last.empty() &&
           (second_last.back() == '!' || second_last.back() == ',' || second_last.back() == '.')) {
        second_last.pop_back();
    }
    if (kClosingPhrases.contains(base::text::to_lower(base::text::trim_white_space(second_last))))
        return true;

    const auto first = lines.front();
    const auto words = plain_words(first);
    for (auto greeting : kGreetings) {
        if (begins_with_words(words, greeting)) return true;
    }
    // With no end mark the whole line counts as the sentence. "Thanks for lunch." has three words
    // and may open a letter; "Thanks for the report." has four and may not.
    const auto sentence_end = first.find_first_of("!.?");
    const auto first_sentence = first.substr(0, sentence_end);
    if (base::text::split_white_space(first_sentence).size() <= 3) {
        for (auto opener : kShortOpeners) {
            if (begins_with_words(words, opener)) return true;
        }
    }
    // The middle leaves out the first and last lines, so a two-line text has none and cannot pass
    // by the bare-name route below.
    std::string middle;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
        if (!middle.empty()) middle.push_back(' ');
        middle.append(lines[k]);
    }
    if (!has_second_person_word(base::text::to_lower(middle))) return false;
    // A first line that ends like a sentence or a heading is no salutation, whereas "Anna," goes
    // on to the name test with its comma removed.
    if (first.ends_with('.') || first.ends_with(':')) return false;
    auto name_part = first;
    while (!name_part.empty() && name_part.back() == ',') name_part.remove_suffix(1);
    const auto name_words = base::text::split_white_space(name_part);
    if (name_words.empty() || name_words.size() > 2 || !all_name_shaped(name_words)) return false;
    return words.empty() || !kStandaloneWords.contains(words.front());
}

}  // namespace

bool all_name_shaped(const std::vector<std::string_view>& words) {
    for (auto word : words) {
        if (!first_line_name_shape(word)) return false;
    }
    return true;
}

bool contains_standalone_word(const std::vector<std::string_view>& words) {
    for (auto word : words) {
        if (kStandaloneWords.contains(base::text::to_lower(word))) return true;
    }
    return false;
}

// Everything is measured on t, which is a prefix of the text, so offsets in t also hold in the
// returned copy and white space after the stop survives.
std::string fix_greeting_signoff_punctuation(std::string_view text) {
    const auto t = base::text::trim_white_space_end(text);
    const auto last_break = t.rfind('\n');
    if (last_break == std::string_view::npos) return std::string(text);
    const auto last_line = base::text::trim_white_space(t.substr(last_break + 1));
    // Two or more stops at the end are left alone, since removing one would damage an ellipsis.
    if (!last_line.ends_with('.') || last_line.ends_with("..")) return std::string(text);
    const auto core = base::text::trim_white_space_end(last_line.substr(0, last_line.size() - 1));
    const auto core_words = base::text::split_white_space(core);
    if (core_words.empty() || core_words.size() > 3) return std::string(text);

    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Blank lines are skipped so that the line before last is the last one with content, even when
    // an empty line separates "Best regards," from "Mary.".
    while (start <= t.size()) {
        auto end = t.find('\n', start);
        if (end == std::string_view::npos) end = t.size();
        const auto content = base::text::trim_white_space(t.substr(start, end - start));
        if (!content.empty()) lines.push_back(content);
        start = end + 1;
    }
    if (lines.size() < 2 || !is_letter(lines)) return std::string(text);

    const bool closing = kClosingPhrases.contains(base::text::to_lower(core));
    bool all_names = true;
    for (auto word : core_words) all_names = all_names && signature_name_shape(word);
    // "Mary." loses its stop as a name, "Best regards." as a closing phrase although "regards" is
    // not name-shaped, and "Thanks." because closing overrides the standalone list. "Done." is
    // name-shaped but standalone, so it keeps its stop.
    const bool remove = all_names ? (closing || !contains_standalone_word(core_words)) : closing;
    if (!remove) return std::string(text);
    std::string out(text);
    out.erase(t.size() - 1, 1);
    return out;
}

}  // namespace mt::services::cleanup
