/*
 * Removes a dictionary term that stands, followed by a comma, colon or semicolon, at three or more
 * line or sentence starts. The terms marked for use in the prompt are read from the store and
 * applied in turn, each to the text the one before left. Without a store, or when the read fails,
 * the text is returned unchanged.
 */
#include "services/cleanup/prompt_term_echoes.h"

#include "base/logging.h"
#include "base/text/unicode.h"

namespace mt::services::cleanup {
namespace {

constexpr std::string_view kPromptTermEchoesLogTarget = "marrowtindle_lib::commands::transcription";

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && base::text::is_white_space(base::text::decode_at(text, pos).cp))
        pos += base::text::decode_at(text, pos).size;
    return pos;
}

// Byte offsets in rising order, 0 included. White space after a break is skipped, so both line
// feeds in «A.\n\nB» lead to offset 4, which is stored once.
std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool after_break = text[i] == '\n';
        const bool after_sentence = text[i] == ' ' && i > 0 &&
                                    (text[i - 1] == '!' || text[i - 1] == '.' || text[i - 1] == ':' ||
                                     text[i - 1] == '?');
        if (!after_break && !after_sentence) continue;
        const std::size_t start = skip_white_space(text, i + 1);
        if (start < text.size() && start != starts.back()) starts.push_back(start);
    }
    return starts;
}

// The length of the echoed label at `start` (term, mark, spaces), or 0.
std::size_t echoed_prefix(std::string_view text, std::size_t start, std::string_view lowered_term) {
    const std::size_t matched = base::text::lowered_match_length(text, start, lowered_term);
    if (matched == 0) return 0;
    std::size_t i = start + matched;
    if (i >= text.size() || (text[i] != ',' && text[i] != ':' && text[i] != ';')) return 0;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    // A label with nothing after it on its line is kept; the removal below relies on a character
    // that follows.
    if (i >= text.size() || text[i] == '\n') return 0;
    return i - start;
}

std::string strip_one_term(std::string text, std::string_view term) {
    auto trimmed = base::text::trim_white_space(term);
    while (!trimmed.empty() && (trimmed.back() == ',' || trimmed.back() == ':' || trimmed.back() == ';')) {
        trimmed.remove_suffix(1);
    }
    std::size_t letters = 0;
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto d = base::text::decode_at(trimmed, i);
        if (base::text::is_alphabetic(d.cp)) ++letters;
        i += d.size;
    }
    // Also stops a term that is empty after trimming.
    if (letters < 2) return text;
    const auto lowered = base::text::lower_each_char(trimmed);
    std::vector<std::pair<std::size_t, std::size_t>> counted;
    for (auto start : line_starts(text)) {
        if (auto length = echoed_prefix(text, start, lowered)) counted.push_back({start, length});
    }
    // Two hits leave the text alone; from the third on all of them go, the first included.
    if (counted.size() < 3) return text;
    log::info(kPromptTermEchoesLogTarget,
              "Removed a recognition context term copied to {} line starts", counted.size());
    // Goes from the last hit to the first, so the earlier offsets stay valid while the text
    // shrinks. The character after the label is replaced with its capital in the same step:
    // «Patient: has pain» becomes «Has pain».
    for (auto it = counted.rbegin(); it != counted.rend(); ++it) {
        const auto [start, length] = *it;
        const auto next = base::text::decode_at(text, start + length);
        std::string upper;
        base::text::append_upper(upper, next.cp);
        text.replace(start, length + next.size, upper);
    }
    return text;
}

}  // namespace

std::string strip_prompt_term_echoes_of(std::string_view text, const std::vector<std::string>& terms) {
    std::string out(text);
    for (const auto& term : terms) out = strip_one_term(std::move(out), term);
    return out;
}

std::string strip_prompt_term_echoes(std::string_view text, CleanupStore* store) {
    if (store == nullptr) return std::string(text);
    auto rows = store->list_active_dictionary_terms();
    if (!rows) return std::string(text);
    std::vector<std::string> terms;
    for (auto& row : *rows) {
        if (row.use_in_prompt) terms.push_back(std::move(row.term));
    }
    return strip_prompt_term_echoes_of(text, terms);
}

}  // namespace mt::services::cleanup
