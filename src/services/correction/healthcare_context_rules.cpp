#include "services/correction/healthcare_context_rules.h"

#include <algorithm>
#include <array>
#include <vector>

#include "services/correction/context_rules.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::correction {
namespace {

using base::text::decode_at;

const text::FixedWordSet kScoreWords{"day",   "gcs",   "nrs",   "vas",   "pain",
                                     "para",  "days",  "time",  "score", "scale",
                                     "grade", "stage", "class", "level", "times",
                                     "count", "apgar", "rating", "gravida"};

const text::FixedWordSet kDecimalUnits{
    "g",     "l",      "mg",    "ml",      "ng",        "kg",        "mcg",        "meq",
    "unit",  "mmol",   "gram",  "units",   "grams",     "liter",     "liters",     "percent",
    "milligram", "microgram", "milligrams", "micrograms", "milliliter", "milliliters"};

const text::FixedWordSet kAfebrileWordsBefore{"is",    "be",     "was",     "are",      "now",
                                              "were",  "been",   "being",   "stays",    "still",
                                              "stayed", "remains", "remained", "currently"};

const text::FixedWordSet kAfebrileWordsAfter{"at",    "on",    "in",      "for",       "off",
                                             "with",  "this",  "today",   "since",     "after",
                                             "while", "without", "overnight", "throughout"};

const text::FixedWordSet kAfebrileWordsAfterConjunction{
    "on", "in", "at", "for", "with", "since", "today", "without", "overnight"};

const text::FixedWordSet kStSegmentWords{"wave",       "waves",       "change",     "changes",
                                         "segment",    "segments",    "elevation",  "elevations",
                                         "depression", "depressions", "abnormality", "abnormalities"};

const text::FixedWordSet kSuccinateDrugs{"metoprolol", "doxylamine", "solifenacin",
                                         "desvenlafaxine"};

const text::FixedWordSet kSpacedUnits{"g",   "mg",  "ml",   "ng",   "kg",
                                      "mcg", "meq", "mmol", "unit", "units"};

constexpr std::array<PhrasePair, 42> kHealthcarePhraseFixes{{
    {"myocardium infarction", "myocardial infarction"},
    {"myocardium infarctions", "myocardial infarctions"},
    {"venice thromboembolism", "venous thromboembolism"},
    {"venus thromboembolism", "venous thromboembolism"},
    {"by basilar crackles", "bibasilar crackles"},
    {"by basilar rales", "bibasilar rales"},
    {"clopidogrel bisulfite", "clopidogrel bisulfate"},
    {"gastroesophageal reflex", "gastroesophageal reflux"},
    {"gastro-esophageal reflex", "gastro-esophageal reflux"},
    {"laryngopharyngeal reflex", "laryngopharyngeal reflux"},
    {"vesicoureteral reflex", "vesicoureteral reflux"},
    {"factor v laden", "factor V Leiden"},
    {"factor 5 laden", "factor V Leiden"},
    {"factor five laden", "factor V Leiden"},
    {"morrison pouch", "Morison pouch"},
    {"morrison's pouch", "Morison's pouch"},
    {"morrisons pouch", "Morison's pouch"},
    {"carries lesion", "caries lesion"},
    {"carries lesions", "caries lesions"},
    {"dental carries", "dental caries"},
    {"interferon gammer", "interferon gamma"},
    {"advanced care planning", "advance care planning"},
    {"advanced directive", "advance directive"},
    {"advanced directives", "advance directives"},
    {"paraventricular white matter", "periventricular white matter"},
    {"paraventricular and juxtacortical", "periventricular and juxtacortical"},
    {"paraventricular leukomalacia", "periventricular leukomalacia"},
    {"central lobular emphysema", "centrilobular emphysema"},
    {"central lobular nodules", "centrilobular nodules"},
    {"borg balance scale", "Berg Balance Scale"},
    {"varus needle", "Veress needle"},
    {"near and hawkins", "Neer and Hawkins"},
    {"latchman test", "Lachman test"},
    {"papular tendon", "patellar tendon"},
    {"vallicular residue", "vallecular residue"},
    {"constricted effect", "constricted affect"},
    {"blunted effect", "blunted affect"},
    {"ligament tier", "ligament tear"},
    {"meniscal tier", "meniscal tear"},
    {"meniscus tier", "meniscus tear"},
    {"rotator cuff tier", "rotator cuff tear"},
    {"bucket handle tier", "bucket handle tear"},
}};

bool is_sentence_mark(char32_t c) { return c == ':' || c == ';' || c == '!' || c == '.' || c == '?'; }

// The first character of `s` that is not a space (U+0020), or 0.
char32_t first_non_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != ' ') return decode_at(s, i).cp;
    }
    return 0;
}

// «0, 5 mg» becomes «0.5 mg», unless the zero belongs to a score («pain score 0, 5»).
std::string decimal_comma(std::string_view text) {
    std::vector<SpanEdit> edits;
    for (std::size_t p = text.find("0, "); p != std::string_view::npos; p = text.find("0, ", p + 1)) {
        if (p > 0) {
            if (text[p - 1] != ' ') continue;
            const auto before = base::text::trim_white_space_end(text.substr(0, p - 1));
            if (!before.empty()) {
                const char32_t last = base::text::decode_before(before, before.size()).cp;
                if (base::text::is_ascii_digit(last) || last == ',') continue;
            }
            // The last three pieces before the zero, cut at white space and ".", ":", ";".
            bool score = false;
            std::size_t end = before.size();
            for (int taken = 0; taken < 3 && end > 0;) {
                std::size_t start = end;
                while (start > 0) {
                    const auto d = base::text::decode_before(before, start);
                    if (base::text::is_white_space(d.cp) || d.cp == '.' || d.cp == ':' ||
                        d.cp == ';')
                        break;
                    start -= d.size;
                }
                if (start < end) {
                    ++taken;
                    if (kScoreWords.contains(
                            base::text::ascii_lower(before.substr(start, end - start)))) {
                        score = true;
                        break;
                    }
                }
                end = start > 0 ? start - base::text::decode_before(before, start).size : 0;
            }
            if (score) continue;
        }
        std::size_t digits_end = p + 3;
        while (digits_end < text.size() &&
               base::text::is_ascii_digit(static_cast<unsigned char>(text[digits_end]))) {
            ++digits_end;
        }
        const std::size_t digits = digits_end - (p + 3);
        if (digits < 1 || digits > 3) continue;
        bool fix = false;
        if (digits_end < text.size() && text[digits_end] == '%') {
            fix = true;
        } else if (digits_end < text.size() && text[digits_end] == ' ') {
            std::size_t unit_end = digits_end + 1;
            while (unit_end < text.size() &&
                   base::text::is_ascii_letter(static_cast<unsigned char>(text[unit_end]))) {
                ++unit_end;
            }
            const auto unit = text.substr(digits_end + 1, unit_end - digits_end - 1);
            fix = !unit.empty() && kDecimalUnits.contains(base::text::ascii_lower(unit)) &&
                  (unit_end >= text.size() ||
                   !base::text::is_alphanumeric(decode_at(text, unit_end).cp));
        }
        if (fix) edits.push_back({p + 1, p + 3, "."});
    }
    return apply_span_edits(text, std::move(edits));
}

bool starts_with_sentence_mark(std::string_view s) {
    const auto trimmed = base::text::trim_white_space_start(s);
    return !trimmed.empty() && is_sentence_mark(decode_at(trimmed, 0).cp);
}

// Whether the words after a conjunction («and comfortable overnight») confirm «afebrile».
bool conjunction_confirms(std::string_view text, const std::vector<RuleToken>& tokens,
                          std::size_t last) {
    std::size_t k = last + 2;
    if (k < tokens.size() && normalize_rule_word(tokens[k].text).ends_with("ly")) ++k;
    if (k >= tokens.size()) return false;
    if (k + 1 == tokens.size()) return starts_with_sentence_mark(text.substr(tokens[k].end));
    const auto between = text.substr(tokens[k].end, tokens[k + 1].start - tokens[k].end);
    if (is_sentence_mark(first_non_space(between))) return true;
    return kAfebrileWordsAfterConjunction.contains(normalize_rule_word(tokens[k + 1].text));
}

std::string afebrile(std::string_view text) {
    const auto tokens = split_rule_tokens(text);
    if (tokens.size() < 2) return std::string(text);
    std::vector<SpanEdit> edits;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string w = normalize_rule_word(tokens[i].text);
        std::size_t last;
        if (w == "a" && i + 1 < tokens.size() &&
            normalize_rule_word(tokens[i + 1].text) == "febrile" &&
            only_spaces_between(text, tokens[i].end, tokens[i + 1].start)) {
            last = i + 1;
        } else if (w == "ephibril" || w == "ephibral" || w == "ephibrial") {
            last = i;
        } else {
            continue;
        }
        if (!kAfebrileWordsBefore.contains(normalize_rule_word(tokens[i - 1].text)) ||
            !only_spaces_between(text, tokens[i - 1].end, tokens[i].start)) {
            continue;
        }
        bool confirmed;
        if (last + 1 >= tokens.size()) {
            confirmed = starts_with_sentence_mark(text.substr(tokens[last].end));
        } else {
            const auto between = text.substr(tokens[last].end, tokens[last + 1].start - tokens[last].end);
            if (is_sentence_mark(first_non_space(between))) {
                confirmed = true;
            } else {
                const std::string next = normalize_rule_word(tokens[last + 1].text);
                if (kAfebrileWordsAfter.contains(next)) {
                    confirmed = true;
                } else if (next == "and" || next == "but") {
                    confirmed = conjunction_confirms(text, tokens, last);
                } else {
                    confirmed = false;
                }
            }
        }
        if (!confirmed) continue;
        const bool upper = base::text::is_capital_letter(decode_at(tokens[i].text, 0).cp);
        edits.push_back({tokens[i].start, tokens[last].end, upper ? "Afebrile" : "afebrile"});
    }
    return apply_span_edits(text, std::move(edits));
}

std::string st_segment(std::string_view text) {
    const auto tokens = split_rule_tokens(text);
    std::vector<SpanEdit> edits;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto token = tokens[i].text;
        std::size_t piece_start = 0;
        while (piece_start <= token.size()) {
            std::size_t piece_end = token.find('-', piece_start);
            if (piece_end == std::string_view::npos) piece_end = token.size();
            if (token.substr(piece_start, piece_end - piece_start) == "SD") break;
            piece_start = piece_end + 1;
        }
        if (piece_start > token.size()) continue;
        const std::size_t piece_end = piece_start + 2;
        bool confirmed = false;
        if (piece_end < token.size()) {
            std::size_t next_end = token.find('-', piece_end + 1);
            if (next_end == std::string_view::npos) next_end = token.size();
            const std::string next =
                base::text::to_lower(token.substr(piece_end + 1, next_end - piece_end - 1));
            confirmed = next == "t" || kStSegmentWords.contains(next);
        } else if (i + 1 < tokens.size() &&
                   only_spaces_between(text, tokens[i].end, tokens[i + 1].start)) {
            const auto next = tokens[i + 1].text;
            confirmed = kStSegmentWords.contains(normalize_rule_word(next.substr(0, next.find('-'))));
        }
        if (confirmed) {
            const std::size_t at = tokens[i].start + piece_start;
            edits.push_back({at, at + 2, "ST"});
        }
    }
    return apply_span_edits(text, std::move(edits));
}

// The succinate rule's own tokens: runs of letters, digits and apostrophes, with a "." between
// two digits kept inside («2.5»); hyphens separate.
std::vector<RuleToken> split_succinate_tokens(std::string_view text) {
    return split_tokens_where(text, [](std::string_view t, std::size_t i, char32_t c) {
        if (c == '.') {
            return i > 0 && base::text::is_ascii_digit(static_cast<unsigned char>(t[i - 1])) &&
                   i + 1 < t.size() &&
                   base::text::is_ascii_digit(static_cast<unsigned char>(t[i + 1]));
        }
        return c == '\'' || c == 0x2019 || base::text::is_alphanumeric(c);
    });
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string succinate(std::string_view text) {
    const auto tokens = split_succinate_tokens(text);
    auto gap = [&](std::size_t a) {  // between token a and a + 1
        return trim_spaces(text.substr(tokens[a].end, tokens[a + 1].start - tokens[a].end));
    };
    auto word = [&](std::size_t k) { return normalize_rule_word(tokens[k].text); };
    std::vector<SpanEdit> edits;
    for (std::size_t d = 0; d + 1 < tokens.size(); ++d) {
        if (!kSuccinateDrugs.contains(word(d))) continue;
        const auto g0 = gap(d);
        if (!g0.empty() && g0 != "," && g0 != "-") continue;
        const std::string six = word(d + 1);
        if ((six != "six" && six != "6") || d + 2 >= tokens.size()) continue;
        const std::string joiner = word(d + 2);
        const auto g1 = gap(d + 1);
        std::size_t e;
        if ((joiner == "to" || joiner == "and") && (g1.empty() || g1 == "-")) {
            e = d + 3;
        } else if (g1 == "-") {
            e = d + 2;
        } else {
            continue;
        }
        if (e >= tokens.size()) continue;
        const std::string eight = word(e);
        const auto g2 = gap(e - 1);
        if ((eight != "eight" && eight != "8") || (!g2.empty() && g2 != "-")) continue;
        if (e + 1 >= tokens.size()) continue;
        const auto g3 = gap(e);
        if (!g3.empty() && g3 != ",") continue;
        const std::string w = word(e + 1);
        const bool confirmed =
            (w.size() >= 2 && w.ends_with("mg") && is_numeric_word(std::string_view(w).substr(0, w.size() - 2))) ||
            (is_numeric_word(w) && e + 2 < tokens.size() &&
             is_milligram_word_after(text, tokens[e + 1].end, tokens[e + 2])) ||
            w == "er" || w == "xl" || w == "extended";
        if (confirmed) edits.push_back({tokens[d].end, tokens[e].end, " succinate"});
    }
    return apply_span_edits(text, std::move(edits));
}

bool is_chunk_separator(char32_t c) {
    return base::text::is_white_space(c) || c == '(' || c == ')' || c == ',' || c == ';' ||
           c == '/';
}

bool is_chunk_trailer(char32_t c) {
    return base::text::is_white_space(c) || c == '(' || c == ')' || c == ',' || c == '.' ||
           c == '/' || c == ':' || c == ';';
}

}  // namespace

bool is_numeric_word(std::string_view word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_milligram_word_after(std::string_view text, std::size_t position, const RuleToken& token) {
    if (!trim_spaces(text.substr(position, token.start - position)).empty()) return false;
    const std::string w = normalize_rule_word(token.text);
    return w == "mg" || w == "milligram" || w == "milligrams";
}

std::string apply_healthcare_token_rules(std::string_view text) {
    std::vector<SpanEdit> edits;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_chunk_separator(decode_at(text, i).cp)) i += decode_at(text, i).size;
        std::size_t end = i;
        while (end < text.size() && !is_chunk_separator(decode_at(text, end).cp)) {
            end += decode_at(text, end).size;
        }
        std::size_t trimmed = end;
        while (trimmed > i && is_chunk_trailer(base::text::decode_before(text, trimmed).cp)) {
            trimmed -= base::text::decode_before(text, trimmed).size;
        }
        const auto chunk = text.substr(i, trimmed - i);
        std::size_t number = 0;
        while (number < chunk.size() &&
               (base::text::is_ascii_digit(static_cast<unsigned char>(chunk[number])) ||
                chunk[number] == '.')) {
            ++number;
        }
        const auto digits = chunk.substr(0, number);
        if (number > 0 && number < chunk.size() &&
            base::text::is_ascii_digit(static_cast<unsigned char>(digits.front())) &&
            digits.back() != '.' && std::count(digits.begin(), digits.end(), '.') <= 1 &&
            kSpacedUnits.contains(base::text::ascii_lower(chunk.substr(number)))) {
            edits.push_back({i + number, i + number, " "});
        }
        i = end;
    }
    return apply_span_edits(text, std::move(edits));
}

std::string apply_healthcare_context_rules(std::string_view text) {
    std::string result = decimal_comma(text);
    result = afebrile(result);
    result = st_segment(result);
    result = replace_phrases(result, kHealthcarePhraseFixes);
    result = succinate(result);
    return apply_healthcare_token_rules(result);
}

}  // namespace mt::services::correction
