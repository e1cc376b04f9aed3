/*
 * Takes commas out of dictated lines that read as a name, a dose and its directions, and passes
 * other text through unchanged. punctuate_dose_lines cuts the text at line ends, sentence marks
 * and spoken line commands; rewrite_segment judges each piece on its own, and the breaks are
 * copied back as they stood. A piece is changed only when one to four words precede its first dose
 * and dosing directions follow the dose at once.
 */
#include "services/correction/dose_lines.h"

#include <array>
#include <optional>

#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::correction {
namespace {

// Matched in any letter case and as whole words, so «period» ends a piece but the start of
// «periodic» does not.
constexpr std::array<std::string_view, 11> kSpokenLineCommands{
    "new line", "new paragraph", "next line", "next paragraph", "nu line",  "nuline",
    "newline",  "nextline",      "nu-line",   "period",         "full stop"};

const text::FixedWordSet kDoseUnits{
    "l",        "g",         "mg",        "ml",         "ng",         "kg",         "mcg",
    "meq",      "unit",      "mmol",      "gram",       "puff",       "units",      "grams",
    "liter",    "puffs",     "drops",     "liters",     "tablet",     "percent",    "tablets",
    "capsule",  "capsules",  "milligram", "microgram",  "milligrams", "micrograms", "milliliter",
    "milliliters"};

// «2x», «3x» and «4x» are listed because other words that begin with a digit count only through
// their neighbours.
const text::FixedWordSet kDirectionWords{
    "daily",  "twice",     "once",     "three",  "four",           "times",        "nightly",
    "weekly", "monthly",   "every",    "at",     "bedtime",        "as",           "needed",
    "prn",    "bid",       "tid",      "qid",    "qhs",            "qd",           "qam",
    "qpm",    "morning",   "evening",  "night",  "in",             "the",          "before",
    "after",  "with",      "meals",    "by",     "mouth",          "orally",       "po",
    "iv",     "im",        "subcutaneously", "subcutaneous", "sublingual", "topically", "inhaled",
    "hours",  "hour",      "days",     "day",    "weeks",          "week",         "3x",
    "2x",     "4x"};

const text::FixedWordSet kCountedPeriodWords{"day", "days", "hour", "hours", "week", "weeks", "times"};

bool is_ascii_alnum_byte(char c) {
    return base::text::is_ascii_alnum(static_cast<unsigned char>(c));
}
bool begins_with_digit(std::string_view w) {
    return !w.empty() && base::text::is_ascii_digit(static_cast<unsigned char>(w.front()));
}

// The marks are dropped for lookup only: «Daily;» is looked up as «daily», while the output keeps
// the word's own text.
std::string word_key(std::string_view word) {
    while (!word.empty() && (word.back() == '.' || word.back() == ':' || word.back() == ';')) {
        word.remove_suffix(1);
    }
    return base::text::ascii_lower(word);
}

// The length of the break at `pos`, or 0 when there is none.
std::size_t break_at(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (c == '\n') return 1;
    // The space test keeps the point of «0.5» from splitting a dose. A mark that ends the text is
    // no break either and stays with the last piece.
    if ((c == '!' || c == '.' || c == '?') && pos + 1 < text.size() && text[pos + 1] == ' ') return 1;
    if (!base::text::is_ascii_letter(static_cast<unsigned char>(c))) return 0;
    // A command must start a word; without this «renew line» would be cut before «new line».
    if (pos > 0 && is_ascii_alnum_byte(text[pos - 1])) return 0;
    for (auto command : kSpokenLineCommands) {
        if (!base::text::starts_with_ascii_ci(text, pos, command)) continue;
        const std::size_t end = pos + command.size();
        if (end >= text.size() || !is_ascii_alnum_byte(text[end])) return command.size();
    }
    return 0;
}

// The word carries a dose unit after its leading digits and periods («10mg», «0.5ml»).
bool carries_unit(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() &&
           (base::text::is_ascii_digit(static_cast<unsigned char>(word[i])) || word[i] == '.'))
        ++i;
    return i < word.size() && is_dose_unit(word.substr(i));
}

// The index of the unit word of a dose that starts at `index`, or nothing.
std::optional<std::size_t> dose_unit_word(const std::vector<LineWord>& words, std::size_t index) {
    // The bounds test lets the correction loop ask for unit + 3, which may lie just past the end.
    if (index >= words.size() || !begins_with_digit(words[index].text)) return std::nullopt;
    if (carries_unit(words[index].text)) return index;
    if (index + 1 < words.size() && is_dose_unit(word_key(words[index + 1].text))) return index + 1;
    return std::nullopt;
}

bool is_correction_pair(const std::string& a, const std::string& b) {
    return (a == "no" && (b == "wait" || b == "weight")) || ((a == "wait" || a == "weight") && b == "no");
}

// In «Lisinopril, 10 mg, once, daily» the dose is word 1, its unit word 2 and the directions words
// 3 and 4, which gives «Lisinopril 10 mg once daily».
std::string rewrite_segment(std::string_view segment) {
    std::size_t core_start = 0;
    while (core_start < segment.size() &&
           !base::text::is_alphanumeric(base::text::decode_at(segment, core_start).cp)) {
        core_start += base::text::decode_at(segment, core_start).size;
    }
    std::size_t core_end = segment.size();
    while (core_end > core_start &&
           !base::text::is_alphanumeric(base::text::decode_before(segment, core_end).cp)) {
        core_end -= base::text::decode_before(segment, core_end).size;
    }
    if (core_start >= core_end) return std::string(segment);
    const auto core = segment.substr(core_start, core_end - core_start);

    std::vector<LineWord> words;
    // Cutting at every single space turns a double space into an empty word, so joining the words
    // again restores the spacing.
    for (std::size_t start = 0;;) {
        std::size_t end = core.find(' ', start);
        if (end == std::string_view::npos) end = core.size();
        LineWord word{core.substr(start, end - start), false};
        if (word.text.ends_with(',')) {
            word.text.remove_suffix(1);
            word.comma = true;
        }
        words.push_back(word);
        if (end == core.size()) break;
        start = end + 1;
    }

    std::optional<std::size_t> dose, unit;
    for (std::size_t i = 0; i < words.size() && !dose; ++i) {
        if (auto u = dose_unit_word(words, i)) {
            dose = i;
            unit = u;
        }
    }
    if (!dose) return std::string(segment);
    // «10 mg no wait 20 mg»: the corrected dose carries the unit word.
    while (*unit + 2 < words.size() &&
           is_correction_pair(word_key(words[*unit + 1].text), word_key(words[*unit + 2].text))) {
        // In «Lisinopril 10 mg no wait 20 mg daily» the unit moves from word 2 to word 6, so
        // directions are looked for at word 7; the dose stays at word 1.
        auto corrected = dose_unit_word(words, *unit + 3);
        if (!corrected) break;
        unit = corrected;
    }
    if (*dose == 0 || *dose > 4) return std::string(segment);
    for (std::size_t i = 0; i < *dose; ++i) {
        // «Take 2 aspirin 81 mg daily» is left alone because of the «2» before the dose.
        if (begins_with_digit(words[i].text) || words[i].text.ends_with('.')) return std::string(segment);
    }
    if (!is_dose_frequency_at(words, *unit + 1)) return std::string(segment);

    words[*dose - 1].comma = false;
    words[*unit].comma = false;
    for (std::size_t i = *unit + 1; i < words.size() && is_dose_frequency_at(words, i); ++i) {
        // The comma after the last direction stays when other words follow: in «once, daily, for
        // pain» the one after «once» goes and the one after «daily» stays.
        if (i + 1 == words.size() || is_dose_frequency_at(words, i + 1)) words[i].comma = false;
    }

    std::string out(segment.substr(0, core_start));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out.append(words[i].text);
        if (words[i].comma) out.push_back(',');
    }
    // Commas between the last word and the break go too, so «daily, new line» becomes «daily new
    // line»; other marks are kept.
    for (char c : segment.substr(core_end)) {
        if (c != ',') out.push_back(c);
    }
    return out;
}

}  // namespace

bool is_dose_unit(std::string_view word) {
    return kDoseUnits.contains(base::text::ascii_lower(word));
}

bool is_dose_frequency_at(const std::vector<LineWord>& words, std::size_t index) {
    if (index >= words.size()) return false;
    if (kDirectionWords.contains(word_key(words[index].text))) return true;
    if (!begins_with_digit(words[index].text)) return false;
    // The number in «every 8 hours» counts through the word before it, the one in «2 times»
    // through the word after it; the 20 of «daily 20 mg» has neither.
    if (index > 0) {
        const std::string before = word_key(words[index - 1].text);
        if (before == "for" || before == "every") return true;
    }
    return index + 1 < words.size() && kCountedPeriodWords.contains(word_key(words[index + 1].text));
}

std::string punctuate_dose_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t segment_start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = break_at(text, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        out.append(rewrite_segment(text.substr(segment_start, pos - segment_start)));
        out.append(text.substr(pos, length));
        pos += length;
        segment_start = pos;
    }
    // The piece after the last break, or the whole text when there was none; it may be empty.
    out.append(rewrite_segment(text.substr(segment_start)));
    return out;
}

}  // namespace mt::services::correction
