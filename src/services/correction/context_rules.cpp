/*
 * Corrects words that dictation confuses, such as "pleas", "council", "latches" and "waver", when
 * the neighbouring words show which one is meant. A rule splits its text into tokens, compares
 * their normalized forms with fixed words, and collects edits as byte ranges of that same text.
 * apply_span_edits then builds the new string in one go, so the ranges stay valid while a rule is
 * still looking. apply_context_rules chains the rules by edition, and each rule splits the
 * previous result afresh.
 */
#include "services/correction/context_rules.h"

#include <algorithm>
#include <array>

#include "services/correction/healthcare_context_rules.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"

namespace mt::services::correction {
namespace {

using base::text::decode_at;
using base::text::decode_before;

// Words in these sets are lower case with straight apostrophes, because they are compared with the
// output of normalize_rule_word.
const text::FixedWordSet kRequestVerbs{
    "advise",  "arrange", "attach",  "be",     "bring",    "call",     "check",   "confirm",
    "contact", "draft",   "email",   "ensure", "file",     "find",     "forward", "give",
    "have",    "include", "keep",    "let",    "make",     "note",     "notify",  "prepare",
    "provide", "read",    "remember", "reply", "respond",  "return",   "review",  "schedule",
    "see",     "send",    "serve",   "sign",   "submit",   "update"};

// Spoken layout and punctuation words open a clause as a mark would, as in "new paragraph pleas
// send".
const text::FixedWordSet kClauseBreakWords{"line",   "comma",     "colon",
                                           "period", "semicolon", "paragraph"};

const text::FixedWordSet kCounselRoleWords{
    "trial",         "defense",     "defence",      "outside",      "opposing",
    "in-house",      "debtor's",    "client's",     "plaintiff",    "defendant",
    "appellate",     "witness's",   "company's",    "corporate",    "plaintiffs",
    "defendants",    "appellee's",  "creditor's",   "plaintiff's",  "plaintiffs'",
    "defendant's",   "defendants'", "appellant's",  "respondent's", "petitioner's",
    "government's"};

const text::FixedWordSet kWaiverWordsBefore{
    "jury",    "lien",    "signed",  "mutual",  "written",  "express",  "implied",   "knowing",
    "partial", "blanket", "miranda", "premium", "conflict", "executed", "voluntary", "subrogation"};

const text::FixedWordSet kWaiverWordsAfter{"of",       "form",     "forms",      "clause",
                                           "clauses",  "letter",   "letters",    "request",
                                           "requests", "agreement", "agreements", "provision",
                                           "provisions"};

// The left side must be lower case, since replace_phrases searches a lower-cased copy of the text.
constexpr std::array<PhrasePair, 2> kLegalPhraseFixes{{
    {"tortuous interference", "tortious interference"},
    {"tortuously interfered", "tortiously interfered"},
}};

// Hyphens and both apostrophes belong to a word, so "in-house", "debtor's" and "co-council" each
// reach the rules as one token.
bool is_rule_word_char(char32_t c) {
    return c == '\'' || c == '-' || c == 0x2019 || base::text::is_alphanumeric(c);
}

// Upper case by the rules' test: an ASCII capital, or from U+00C0 on the Uppercase property.
bool is_rule_upper(char32_t c) { return base::text::is_capital_letter(c); }

bool ends_sentence(std::string_view before) {
    const auto trimmed = base::text::trim_white_space_end(before);
    // Nothing before the position counts as a sentence start, so the first word of a text
    // qualifies.
    if (trimmed.empty()) return true;
    const char last = trimmed.back();
    return last == '!' || last == '.' || last == '?';
}

bool is_all_ascii_capitals(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool last_char_is_s(std::string_view s) { return !s.empty() && (s.back() == 's' || s.back() == 'S'); }

// Changes "pleas" to "please" when it opens a clause and a request verb follows after spaces
// alone. "Pleas send the file" becomes "Please send the file", while "guilty pleas submit" stays,
// because "guilty" neither ends a clause nor is a spoken mark.
std::string please_before_request(std::string_view text) {
    // A cheap way out for most texts. It loses no match, because the rule needs at least one space
    // after the word.
    if (!base::text::contains_ascii_ci(text, "pleas ")) return std::string(text);
    const auto tokens = split_rule_tokens(text);
    std::vector<SpanEdit> edits;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (normalize_rule_word(tokens[i].text) != "pleas") continue;
        if (!only_spaces_between(text, tokens[i].end, tokens[i + 1].start)) continue;
        if (!kRequestVerbs.contains(normalize_rule_word(tokens[i + 1].text))) continue;
        bool starts_clause;
        // For the first token only white space may stand before it; a leading quote or bracket
        // already blocks the change.
        if (i == 0) {
            starts_clause = base::text::trim_white_space(text.substr(0, tokens[0].start)).empty();
        } else {
            const auto between = base::text::trim_white_space(
                text.substr(tokens[i - 1].end, tokens[i].start - tokens[i - 1].end));
            if (!between.empty()) {
                const char last = between.back();
                starts_clause = last == ':' || last == ';' || last == '!' || last == '.' || last == '?';
            } else {
                // With only white space between the two words, the previous word itself has to be
                // a spoken mark.
                starts_clause = kClauseBreakWords.contains(normalize_rule_word(tokens[i - 1].text));
            }
        }
        if (!starts_clause) continue;
        edits.push_back({tokens[i].start, tokens[i].end,
                         tokens[i].text.front() == 'P' ? "Please" : "please"});
    }
    return apply_span_edits(text, std::move(edits));
}

// "Defense Counsel will file": a role word opening a sentence, then "Counsel" in title case.
void counsel_after_role(std::string_view text, const std::vector<RuleToken>& tokens,
                        std::size_t i, std::vector<SpanEdit>& edits) {
    const auto& token = tokens[i];
    // The role word must be separated by spaces alone; a comma or line break between the two words
    // keeps the capital.
    if (i == 0 || !only_spaces_between(text, tokens[i - 1].end, token.start)) return;
    const char32_t first = decode_at(token.text, 0).cp;
    if (!is_rule_upper(first)) return;
    for (std::size_t k = decode_at(token.text, 0).size; k < token.text.size();) {
        const auto d = decode_at(token.text, k);
        // A second capital means the word is not in plain title case, so "COUNSEL" is left alone.
        if (is_rule_upper(d.cp)) return;
        k += d.size;
    }
    if (!kCounselRoleWords.contains(normalize_rule_word(tokens[i - 1].text))) return;
    // The role word itself must open the sentence. After "the", "Defense Counsel" keeps its
    // capital.
    if (!ends_sentence(text.substr(0, tokens[i - 1].start))) return;
    // One byte is enough, because the caller has matched the word as "counsel" or "counsels" and
    // its first letter is therefore an ASCII C.
    edits.push_back({token.start, token.start + 1, "c"});
}

// Changes "council" to "counsel" only on evidence: a "co-" prefix, a role word before it, "of
// record" after it, or "assistance of" or "advice of" before it. "city council" has none of these
// and stays.
void council_as_counsel(std::string_view text, const std::vector<RuleToken>& tokens,
                        std::size_t i, bool prefixed, std::vector<SpanEdit>& edits) {
    const auto& token = tokens[i];
    auto word_at = [&](std::size_t k) { return normalize_rule_word(tokens[k].text); };
    // The previous word counts only across spaces, and the one before it only if both gaps are
    // spaces. A missing neighbour becomes an empty string.
    const bool has_p1 = i > 0 && only_spaces_between(text, tokens[i - 1].end, token.start);
    const bool has_p2 =
        has_p1 && i > 1 && only_spaces_between(text, tokens[i - 2].end, tokens[i - 1].start);
    const bool has_n1 =
        i + 1 < tokens.size() && only_spaces_between(text, token.end, tokens[i + 1].start);
    const std::string p1 = has_p1 ? word_at(i - 1) : std::string();
    const std::string p2 = has_p2 ? word_at(i - 2) : std::string();
    const std::string n1 = has_n1 ? word_at(i + 1) : std::string();
    const std::string n2 = i + 2 < tokens.size() ? word_at(i + 2) : std::string();
    const bool misheard = prefixed || (has_p1 && kCounselRoleWords.contains(p1)) ||
                          (has_n1 && n1 == "of" && n2 == "record") ||
                          (has_p1 && p1 == "of" && has_p2 && (p2 == "assistance" || p2 == "advice"));
    if (!misheard) return;
    // Skips the three bytes of "co-", so the prefix keeps the case it was written in: "Co-Council"
    // becomes "Co-counsel" and "CO-COUNCIL" becomes "CO-COUNSEL".
    const std::size_t span_start = token.start + (prefixed ? 3 : 0);
    const auto span = text.substr(span_start, token.end - span_start);
    std::string replacement;
    // Capitals throughout are kept, and a capital C survives only at the start of a sentence;
    // otherwise the word goes to lower case, so "Defense Council" becomes "Defense counsel".
    if (is_all_ascii_capitals(span)) {
        replacement = "COUNSEL";
    } else if (!prefixed && ends_sentence(text.substr(0, token.start)) && span.front() == 'C') {
        replacement = "Counsel";
    } else {
        replacement = "counsel";
    }
    // The plural is read from the original token and added in matching case: "COUNCILS" gives
    // "COUNSELS".
    if (last_char_is_s(token.text)) replacement += replacement == "COUNSEL" ? "S" : "s";
    edits.push_back({span_start, token.end, std::move(replacement)});
}

// Sends each token to at most one of the two helpers, which add their edits to a shared list. Both
// look at the unedited text, so a change to one word does not affect how its neighbour is judged.
std::string counsel_rules(std::string_view text) {
    const auto tokens = split_rule_tokens(text);
    std::vector<SpanEdit> edits;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string w = normalize_rule_word(tokens[i].text);
        bool prefixed = false;
        // The stem is a view into w, so w must stay unchanged for the rest of the iteration.
        std::string_view stem = w;
        if (w.size() >= 3 && w.starts_with("co-")) {
            prefixed = true;
            stem = std::string_view(w).substr(3);
            if (stem.empty()) continue;
        }
        // "co-counsel" is spelled correctly already and matches neither branch.
        if (!prefixed && (stem == "counsel" || stem == "counsels")) {
            counsel_after_role(text, tokens, i, edits);
        } else if (stem == "council" || stem == "councils") {
            council_as_counsel(text, tokens, i, prefixed, edits);
        }
    }
    return apply_span_edits(text, std::move(edits));
}

// Replaces "lashes" or "latches" by "laches" when "defense" or "doctrine" follows, or when phrases
// such as "theory of" or "barred by" come before. "barred by latches" becomes "barred by laches";
// "the latches on the door" stays.
std::string laches_rule(std::string_view text) {
    const auto tokens = split_rule_tokens(text);
    std::vector<SpanEdit> edits;
    for (std::size_t j = 0; j < tokens.size(); ++j) {
        const std::string w = normalize_rule_word(tokens[j].text);
        if (w != "lashes" && w != "latches") continue;
        const std::string n = j + 1 < tokens.size() ? normalize_rule_word(tokens[j + 1].text) : "";
        const std::string p = j >= 1 ? normalize_rule_word(tokens[j - 1].text) : "";
        const std::string p2 = j >= 2 ? normalize_rule_word(tokens[j - 2].text) : "";
        const bool doctrine =
            n == "defense" || n == "defence" || n == "doctrine" ||
            (p == "of" && (p2 == "theory" || p2 == "defense" || p2 == "defence" || p2 == "doctrine")) ||
            (p == "by" && (p2 == "bars" || p2 == "barred" || p2 == "precluded"));
        if (!doctrine) continue;
        edits.push_back({tokens[j].start, tokens[j].end,
                         tokens[j].text.front() == 'L' ? "Laches" : "laches"});
    }
    return apply_span_edits(text, std::move(edits));
}

}  // namespace

std::vector<RuleToken> split_rule_tokens(std::string_view text) {
    return split_tokens_where(text, [](std::string_view, std::size_t, char32_t c) { return is_rule_word_char(c); });
}

// Lower-cases a word and turns the curly apostrophe, three bytes in UTF-8, into the one-byte
// straight one. The result can be shorter than the token, so edits must take their offsets from
// the token and not from this string.
std::string normalize_rule_word(std::string_view token_text) {
    std::string lower = base::text::to_lower(token_text);
    for (std::size_t pos = lower.find("\xE2\x80\x99"); pos != std::string::npos;
         pos = lower.find("\xE2\x80\x99", pos + 1)) {
        lower.replace(pos, 3, "'");
    }
    return lower;
}

// Only the ASCII space passes; a tab, a line break or a no-break space does not. An empty range
// counts as true.
bool only_spaces_between(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] != ' ') return false;
    }
    return true;
}

// Copies the text between edits and the replacements in one pass from left to right. Every offset
// refers to the unedited text, so the edits may differ in length from what they replace and may
// arrive in any order.
std::string apply_span_edits(std::string_view text, std::vector<SpanEdit> edits) {
    if (edits.empty()) return std::string(text);
    // The stable sort keeps the order of insertion for equal starts, so the edit added first wins
    // there.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const SpanEdit& a, const SpanEdit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t cursor = 0;
    for (const auto& edit : edits) {
        // An edit that begins inside one already applied is dropped. After an edit of bytes 4 to
        // 9, one starting at 6 is skipped and one starting at 9 is applied.
        if (edit.start < cursor) continue;
        out.append(text.substr(cursor, edit.start - cursor));
        out.append(edit.replacement);
        cursor = edit.end;
    }
    out.append(text.substr(cursor));
    return out;
}

// Applies the pairs one after the other, so a later pair also sees what an earlier one wrote.
// Matching ignores ASCII case and needs a non-alphanumeric character, or the edge of the text, on
// both sides.
std::string replace_phrases(std::string_view input, std::span<const PhrasePair> pairs) {
    std::string current(input);
    for (const auto& pair : pairs) {
        // The search advances by the length of the phrase, so an empty one would be found at the
        // same place for ever.
        if (pair.from.empty()) continue;
        // ASCII lower-casing changes bytes one for one, so a position found in this copy is valid
        // in current as well.
        const std::string lowered = base::text::ascii_lower(current);
        std::size_t found = lowered.find(pair.from);
        if (found == std::string::npos) continue;
        std::string out;
        out.reserve(current.size() + 16);
        std::size_t copied = 0;
        for (; found != std::string::npos; found = lowered.find(pair.from, found + pair.from.size())) {
            const std::size_t end = found + pair.from.size();
            const bool before_ok =
                found == 0 || !base::text::is_alphanumeric(decode_before(current, found).cp);
            const bool after_ok =
                end >= current.size() || !base::text::is_alphanumeric(decode_at(current, end).cp);
            // A rejected hit leaves copied where it is, so its text goes out unchanged with the
            // next piece. "tortuous interferences" is such a case, as a letter follows the phrase.
            if (!before_ok || !after_ok) continue;
            out.append(current, copied, found - copied);
            const std::size_t written = out.size();
            out.append(pair.to);
            // Only the first letter's case is carried over: "Tortuous interference" becomes
            // "Tortious interference".
            if (base::text::is_ascii_upper(static_cast<unsigned char>(current[found])) &&
                !pair.to.empty()) {
                out[written] = base::text::ascii_upper_char(out[written]);
            }
            copied = end;
        }
        out.append(current, copied);
        current = std::move(out);
    }
    return current;
}

// Changes "waver" to "waiver" when a neighbour across spaces shows the noun. "jury waver" is
// decided by the word before, "wavers of subrogation" by the word after. The plural needs the
// following word, because the test on the word before accepts the singular alone.
std::string apply_waiver_rule(std::string_view text) {
    const auto tokens = split_rule_tokens(text);
    std::vector<SpanEdit> edits;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string w = normalize_rule_word(tokens[i].text);
        if (w != "waver" && w != "wavers") continue;
        const bool has_p = i > 0 && only_spaces_between(text, tokens[i - 1].end, tokens[i].start);
        const bool has_n = i + 1 < tokens.size() &&
                           only_spaces_between(text, tokens[i].end, tokens[i + 1].start);
        const std::string p = has_p ? normalize_rule_word(tokens[i - 1].text) : "";
        const std::string n = has_n ? normalize_rule_word(tokens[i + 1].text) : "";
        const bool waiver = (w == "waver" && has_p && kWaiverWordsBefore.contains(p)) ||
                            (has_n && kWaiverWordsAfter.contains(n));
        if (!waiver) continue;
        std::string replacement = tokens[i].text.front() == 'W' ? "Waiver" : "waiver";
        if (last_char_is_s(tokens[i].text)) replacement += 's';
        // Runs after the plural ending is added, so that "WAVERS" becomes "WAIVERS" with a capital
        // S.
        if (is_all_ascii_capitals(tokens[i].text))
            replacement = base::text::ascii_upper(replacement);
        edits.push_back({tokens[i].start, tokens[i].end, std::move(replacement)});
    }
    return apply_span_edits(text, std::move(edits));
}

// The "pleas" rule runs for every edition and also without one. An edition that is not named below
// gets nothing more.
std::string apply_context_rules(std::string_view text, std::optional<std::string_view> edition) {
    std::string result = please_before_request(text);
    if (!edition) return result;
    if (*edition == "insurance") return apply_waiver_rule(result);
    if (*edition == "healthcare") return apply_healthcare_context_rules(result);
    if (*edition == "legal") {
        // Each step takes the string the previous one returned, since byte offsets found in an
        // earlier string would no longer fit.
        result = counsel_rules(result);
        result = laches_rule(result);
        result = replace_phrases(result, kLegalPhraseFixes);
        return apply_waiver_rule(result);
    }
    return result;
}

}  // namespace mt::services::correction
