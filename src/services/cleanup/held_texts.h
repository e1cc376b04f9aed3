#pragma once
// Texts that one clean-up run holds back from its stages (spelled words, inserted shortcuts
// and expansions). Each stands in the text as a placeholder made of control characters no
// stage treats as a word: U+0002, the index's digits as U+0010 + digit, U+0003.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::cleanup {

using HeldTexts = std::vector<std::string>;

// The placeholder of the entry at `index`.
std::string make_shortcut_placeholder(std::size_t index);

// Appends the text and returns its placeholder.
std::string hold_text(HeldTexts& held, std::string text);

// Puts every held text back in place of its placeholder. After a held text that ends a
// sentence or a line, the marks that would repeat its end are dropped (spaces before them
// too) and a small letter that follows becomes a capital; after one that ends with ":" or
// ";", a repeated ":" or ";". A placeholder without an entry is dropped with a warning.
std::string restore_shortcut_placeholders(const HeldTexts& held, std::string_view text);

// The index of the well-formed placeholder at `pos` and its byte length, or none.
struct PlaceholderAt {
    std::size_t index;
    std::size_t length;
};
std::optional<PlaceholderAt> placeholder_at(std::string_view text, std::size_t pos);

// The text's length once every placeholder with an entry stands for its held text.
std::size_t restored_length(const HeldTexts& held, std::string_view text);

// Removes the two placeholder delimiters from outside text, so that only the pipeline's own
// placeholders can ever be restored.
void strip_placeholder_delimiters(std::string& text);

}  // namespace mt::services::cleanup
