#pragma once
// Words the user spelled out letter by letter after «spell» («spell S M I T H», «spell sierra
// mike india tango hotel») turned into one written word, held out of reach of later stages.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/cleanup/held_texts.h"

namespace mt::services::cleanup {

struct WordToken {
    std::string lower;
    std::string_view written;
    std::size_t start;
    std::size_t end;
};

struct SpelledSpan {
    std::string word;
    std::string suffix;
    std::size_t start;
    std::size_t end;
};

struct SpellingResult {
    std::string text;
    std::vector<std::string> spelled_words;
};

// Maximal runs of letters and digits.
std::vector<WordToken> split_word_tokens(std::string_view text);

std::vector<SpelledSpan> find_spelled_words(std::string_view text);
std::string apply_spell_before_name(std::string_view text);
std::string apply_doctor_before_spelled(std::string_view text);
SpellingResult apply_spelling_mode(std::string_view text, HeldTexts& held);

// One hyphen-joined word at the start of `rest`, and the bytes it took.
std::optional<std::pair<std::string, std::size_t>> read_hyphen_spelling(std::string_view rest);

}  // namespace mt::services::cleanup
