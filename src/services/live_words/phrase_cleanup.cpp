/*
 * Keeps the cleaned live text in two parts: the finished text of closed blocks, which later
 * clean-ups no longer change, and a raw open block that is cleaned again as a whole with each
 * phrase. clean_up_phrase extends the block, cleans it and joins the result to the finished text,
 * then closes the block if it is long enough and ends a sentence or line.
 */
#include "services/live_words/phrase_cleanup.h"

#include "services/live_words/live_text_ops.h"
#include "base/text/unicode.h"

namespace mt::services::live_words {
namespace {

constexpr std::string_view kJoiningMarks = ",.:;!?";

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}
std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

bool ends_block(std::string_view cleaned) {
    if (cleaned.ends_with('\n')) return true;
    const auto trimmed = base::text::trim_white_space_end(cleaned);
    return !trimmed.empty() && std::string_view(".?!").find(trimmed.back()) != std::string_view::npos;
}

}  // namespace

std::string join_finished_text(std::string_view finished_text, std::string_view cleaned) {
    if (finished_text.empty()) return std::string(cleaned);
    if (base::text::trim_white_space(cleaned).empty()) return std::string(finished_text);
    // A line break at the seam replaces the space, so only blanks are trimmed: "Done.\n" and "
    // Next" give "Done.\nNext".
    if (cleaned.starts_with('\n') || finished_text.ends_with('\n')) {
        return std::string(without_trailing_blanks(finished_text)) +
               std::string(without_leading_blanks(cleaned));
    }
    const std::string_view rest = base::text::trim_white_space_start(cleaned);
    std::string joined(base::text::trim_white_space_end(finished_text));
    // rest is not empty here, as blank text returned above. The later mark wins: "Hello," and ".
    // Then" give "Hello. Then".
    if (kJoiningMarks.find(rest.front()) != std::string_view::npos) {
        while (!joined.empty() && kJoiningMarks.find(joined.back()) != std::string_view::npos) joined.pop_back();
        return joined + std::string(rest);
    }
    return joined + " " + std::string(rest);
}

// A failed clean-up counts as empty text: the answer is then the finished text alone, and the raw
// phrase stays in the open block for the next commit.
std::string clean_up_phrase(PhraseBlocks& blocks, std::string_view phrase, const BlockCleaner& clean) {
    std::string block = append_phrase(blocks.open_block, phrase);
    const std::string cleaned = clean(block).value_or(std::string());
    std::string finished = join_finished_text(blocks.finished_text, cleaned);
    // The length is that of the raw block, not of the cleaned text.
    if (ends_block(cleaned) && base::text::char_count(block) >= kBlockCloseChars) {
        blocks.finished_text = finished;
        blocks.open_block.clear();
    } else {
        blocks.open_block = std::move(block);
    }
    return finished;
}

}  // namespace mt::services::live_words
