/*
 * Appends the best of the user's dictionary terms to the built-in names until a count or a length
 * cap stops it. prompt_term_score rates a row, compare_prompt_terms orders rows by that rating
 * with fixed tie-breaks, and build_recognition_prompt sorts, leaves out repeats and joins the
 * text. Terms are trimmed before they are rated, compared or appended, so outer white space
 * changes neither rank nor length.
 */
#include "services/correction/prompt_terms.h"

#include "base/logging.h"
#include "services/terms/text_set.h"
#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services::correction {
namespace {

constexpr std::string_view kLogTarget = "marrowtindle_lib::commands::transcription";

bool has_marker_character(std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) {
        return (c >= '0' && c <= '9') || std::string_view("#&+-./:").find(c) != std::string_view::npos;
    });
}

}  // namespace

// The bonuses add up: "Beau's lines" without alternatives gets 90 for two words, 30 for a capital
// letter and 12 for its length, 132 in all.
PromptTermScore prompt_term_score(const DictionaryTerm& row) {
    const auto t = base::text::trim_white_space(row.term);
    PromptTermScore s;
    if (!row.alternatives.empty()) s.score += 200 + 10 * static_cast<int>(std::min<std::size_t>(row.alternatives.size(), 6));
    s.words = base::text::split_white_space(t).size();
    if (s.words >= 3) s.score += 160;
    else if (s.words == 2) s.score += 90;
    if (has_marker_character(t)) s.score += 80;
    if (std::any_of(t.begin(), t.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) s.score += 30;
    s.characters = base::text::char_count(t);
    s.score += static_cast<int>(std::min<std::size_t>(s.characters, 40));
    return s;
}

bool compare_prompt_terms(const DictionaryTerm& a, const DictionaryTerm& b) {
    const auto sa = prompt_term_score(a), sb = prompt_term_score(b);
    if (sa.score != sb.score) return sa.score > sb.score;
    if (sa.words != sb.words) return sa.words > sb.words;
    if (sa.characters != sb.characters) return sa.characters < sb.characters;
    return base::text::trim_white_space(a.term) < base::text::trim_white_space(b.term);
}

std::string build_recognition_prompt(const std::vector<DictionaryTerm>& rows) {
    std::string prompt(BUILTIN_PROMPT_NAMES);
    if (rows.empty()) {
        log::info(kLogTarget, "Whisper prompt: built-in only ({} chars)",
                  base::text::char_count(prompt));
        return prompt;
    }
    std::vector<const DictionaryTerm*> usable;
    for (const auto& row : rows) {
        if (!base::text::trim_white_space(row.term).empty()) usable.push_back(&row);
    }
    std::stable_sort(usable.begin(), usable.end(),
                     [](const DictionaryTerm* a, const DictionaryTerm* b) { return compare_prompt_terms(*a, *b); });
    std::size_t chars = base::text::char_count(prompt);
    std::size_t added = 0;
    terms::TextSet seen;
    for (const auto* row : usable) {
        if (added >= kMaxPromptTerms) break;
        const auto t = base::text::trim_white_space(row->term);
        // Rows come best first, so among terms that differ only in case the higher ranked spelling
        // is the one kept.
        if (!seen.insert(base::text::to_lower(t)).second) continue;
        const std::size_t t_chars = base::text::char_count(t);
        // The 2 pays for the ", " separator. A term that does not fit is skipped without ending
        // the loop, because a shorter one may still fit: at 790 characters a 9-character term is
        // passed over, while an 8-character one fills the cap exactly.
        if (chars + t_chars + 2 > kMaxPromptChars) continue;
        prompt += ", ";
        prompt += t;
        chars += t_chars + 2;
        ++added;
    }
    log::info(kLogTarget, "Whisper prompt: selected {} of {} terms ({} chars, cap={} chars/{} terms)", added,
              rows.size(), chars, kMaxPromptChars, kMaxPromptTerms);
    return prompt;
}

}  // namespace mt::services::correction
