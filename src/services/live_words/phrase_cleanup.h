#pragma once
// The clean-up of committed phrases for live typing: the phrases since the last closed block
// go through the full clean-up again at every commit, and the result joins the finished text
// of the blocks before. A block closes once it ends a sentence at 400 characters or more.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::live_words {

inline constexpr std::size_t kBlockCloseChars = 400;

struct PhraseBlocks {
    std::string finished_text;  // cleaned text of the closed blocks
    std::string open_block;     // raw phrases since the last closed block
};

// The cleaned text of a block; none when the clean-up failed.
using BlockCleaner = std::function<std::optional<std::string>(const std::string& block)>;

// The finished text with `cleaned` joined after it.
std::string join_finished_text(std::string_view finished_text, std::string_view cleaned);

// Adds a committed phrase to the open block, cleans the block and answers the whole finished
// text; closes the block when it may.
std::string clean_up_phrase(PhraseBlocks& blocks, std::string_view phrase, const BlockCleaner& clean);

}  // namespace mt::services::live_words
