#pragma once
// The preview's test for misrecognitions that are ordinary English words: such a word would be
// replaced every time the user says it, so it is left out, unless it is only an accented or
// umlaut spelling of the term itself.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services::vocab_import {

// Lower-cased (full Unicode), then U+00E0 to U+00FF to their plain ASCII letters, except
// æ, ð, ÷, ø and þ.
std::string fold_accents(std::string_view text);

// The word test: a lower-case word of ASCII letters in, whether it is an English word.
using EnglishWordTest = std::function<bool(std::string_view)>;

// One row's context: the term, its folded and German-spelled forms (made when a misrecognition
// first needs them), and the examples shared by every row of the import.
struct EverydayWordContext {
    EverydayWordContext(std::string_view term, std::vector<std::string>& examples);
    std::string_view term;
    std::vector<std::string>& examples;
    std::optional<std::pair<std::string, std::string>> folded_and_german;
};

// True (and the example recorded) when the alternative is an everyday word to leave out.
bool is_everyday_word(EverydayWordContext& context, std::string_view alternative,
                      const EnglishWordTest& is_english_word);

}  // namespace mt::services::vocab_import
