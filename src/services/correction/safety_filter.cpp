/*
 * Sorts correction pairs into those that may go on and those that are dropped, by comparing both
 * sides with fixed word tables and a few spelling rules. drop_unsafe_corrections walks the list
 * and asks is_unsafe about each pair, which trims and lower-cases copies of the two sides before
 * the tables are consulted. Table entries therefore have to be lower-case to match at all. The
 * pairs that pass keep their original text.
 */
#include "services/correction/safety_filter.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/text/word_set.h"
#include "services/text/word_tests.h"

#include <array>
#include <string>

namespace mt::services::correction {
namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

using WordPair = std::pair<std::string_view, std::string_view>;

// Compared with the whole of each side and in both directions, so "febrile" to "afebrile" is
// blocked by the same row, while a longer phrase containing either word does not match.
constexpr std::array<WordPair, 17> kNegationPairs{{
    {"afebrile", "febrile"},        {"asymptomatic", "symptomatic"}, {"atypical", "typical"},
    {"abnormal", "normal"},         {"aseptic", "septic"},           {"avascular", "vascular"},
    {"unstable", "stable"},         {"immobile", "mobile"},          {"immaterial", "material"},
    {"incomplete", "complete"},     {"incompetent", "competent"},    {"incontinent", "continent"},
    {"disoriented", "oriented"},    {"nontender", "tender"},         {"noncompliant", "compliant"},
    {"nonreactive", "reactive"},    {"nonspecific", "specific"},
}};

// One row blocks both directions. A side may be several words, as in the last row, because the
// whole text is compared. A new row needs the array size raised, or the table does not compile.
constexpr std::array<WordPair, 18> kLookAlikePairs{{
    {"atrial", "atripla"},           {"stable", "stribild"},           {"male", "ludiomil"},
    {"afebrile", "ephedrine"},       {"discuss", "discus"},            {"port", "parp"},
    {"wise", "wisc"},                {"wise", "wise-iv"},              {"empagliflozin", "dapagliflozin"},
    {"dapagliflozin", "empagliflozin"}, {"hemoptysis", "hemostasis"}, {"hemostasis", "hemoptysis"},
    {"melena", "melan-a"},           {"nephrology", "nephrostomy"},    {"paroxysmal", "proximal"},
    {"proximal", "paroxysmal"},      {"chronic", "coherence"},         {"furosemide", "furosemide chemotherapy port"},
}};

// Only the source side is looked up here: "heart" is not rewritten into anything else, yet "hart"
// may still become "heart".
const text::FixedWordSet kNeverRewrittenWords{
    "he",          "she",         "they",        "his",          "her",          "him",       "their",
    "our",         "your",        "the",         "and",          "with",         "without",   "male",
    "female",      "stable",      "normal",      "abnormal",     "acute",        "chronic",   "mild",
    "severe",      "moderate",    "positive",    "negative",     "present",      "absent",    "high",
    "low",         "good",        "regular",     "irregular",    "awake",        "alert",     "oriented",
    "discuss",     "reviewed",    "continue",    "discontinue",  "start",        "stop",      "increase",
    "decrease",    "reports",     "denies",      "admits",       "patient",      "history",   "notes",
    "note",        "article",     "condition",   "consultation", "examination",  "exertion",  "intake",
    "schema",      "back",        "oral",        "pulse",        "iron",         "skull",     "disc",
    "colon",       "axis",        "atlas",       "heart",        "liver",        "lung",      "lungs",
    "brain",       "bone",        "tummy",       "mono",         "lesion",       "afebrile",  "febrile",
    "hypertension", "hypotension", "hypothyroidism", "hyperthyroidism", "hemoptysis", "hemostasis",
    "melena",      "paroxysmal",  "proximal",    "atrial",       "ventricular",  "port",      "wise",
    "articulate"};

template <std::size_t N>
bool matches_either_way(const std::array<WordPair, N>& table, std::string_view f, std::string_view t) {
    for (auto [a, b] : table) {
        if ((f == a && t == b) || (f == b && t == a)) return true;
    }
    return false;
}

// Advances by the decoded size, so a multi-byte character is tested as one code point and not byte
// by byte.
bool has_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = base::text::decode_at(s, i);
        if (base::text::is_white_space(d.cp)) return true;
        i += d.size;
    }
    return false;
}

// What follows the prefix must be identical: "hypertension" and "hypotension" both leave
// "tension", so that swap is caught in either direction.
bool swaps_hyper_and_hypo(std::string_view f, std::string_view t) {
    if (f.starts_with("hyper") && t.starts_with("hypo") && t.size() + 1 == f.size() &&
        f.substr(5) == t.substr(4)) {
        return true;
    }
    return f.starts_with("hypo") && t.starts_with("hyper") && t.size() == f.size() + 1 && f.substr(4) == t.substr(5);
}

bool is_unsafe(const CorrectionPair& pair) {
    const std::string f = base::text::to_lower(base::text::trim_white_space(pair.from));
    const std::string t = base::text::to_lower(base::text::trim_white_space(pair.to));
    // An empty target would delete the source text, and an empty source gives nothing to look for.
    if (f.empty() || t.empty()) return true;
    // With case and outer white space set aside the sides are equal, so is_caps_only_fix alone
    // decides. It gets the original text because the lower-cased copies no longer show the
    // difference.
    if (f == t) return !text::is_caps_only_fix(pair.from, pair.to);
    const bool single_word = !has_white_space(f);
    if (single_word && swaps_hyper_and_hypo(f, t)) return true;
    if (matches_either_way(kNegationPairs, f, t)) return true;
    // A source of several words passes this test even when it contains a listed word, since the
    // extra words give it context of its own to match on.
    if (single_word && kNeverRewrittenWords.contains(f)) return true;
    return matches_either_way(kLookAlikePairs, f, t);
}

}  // namespace

std::vector<CorrectionPair> drop_unsafe_corrections(std::vector<CorrectionPair> pairs, std::string_view label) {
    std::size_t dropped = 0;
    std::vector<CorrectionPair> kept;
    kept.reserve(pairs.size());
    // Asked once before the loop, so the character counts below are worked out only when debug
    // output is on.
    const bool debug = log::enabled(log::Level::Debug, kLogTarget);
    for (auto& pair : pairs) {
        if (!is_unsafe(pair)) {
            // The pair is moved from only after is_unsafe has read it; a dropped pair stays intact
            // for the log call below.
            kept.push_back(std::move(pair));
            continue;
        }
        ++dropped;
        if (debug) {
            log::debug(kLogTarget, "{}: dropped unsafe correction ({} chars -> {} chars)", label,
                       base::text::char_count(pair.from), base::text::char_count(pair.to));
        }
    }
    if (dropped > 0) {
        log::warn(kLogTarget, "{}: dropped {} unsafe dictionary corrections (kept {})", label, dropped, kept.size());
    }
    return kept;
}

}  // namespace mt::services::correction
