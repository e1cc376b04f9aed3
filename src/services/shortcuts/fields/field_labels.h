#pragma once
// The recognisers over the words dictated after a spoken shortcut's name: field labels (also
// glued to a number), field commands (next field, end fields, scratch that), spoken stops,
// link words, and whether a written word ends a sentence.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::shortcuts::fields {

struct FieldToken {
    std::string text;  // letters and digits, fully lower-cased
    std::size_t start = 0;
    std::size_t end = 0;
    bool sentence_end = false;
    bool comma_after = false;
    bool hyphen_first = false;
    bool hyphen_joined = false;
};

using FieldTokens = std::vector<FieldToken>;
// A label phrase: lower-case words.
using LabelPhrase = std::vector<std::string>;
// The label phrases of each field of a template, in field order.
using FieldLabelPhrases = std::vector<std::vector<LabelPhrase>>;

enum class FieldCommand { NextField, EndFields, Correction };

struct LabelMatch {
    std::size_t field = 0;
    std::size_t tokens = 0;
};

struct CommandMatch {
    FieldCommand kind = FieldCommand::NextField;
    std::size_t tokens = 0;
};

// True when a sentence ends after a written word with this tail (what follows its core).
bool ends_sentence(std::string_view tail, std::string_view core);

// Byte offset in `word` where the number after a label glued to it begins (the last such
// place), or none.
std::optional<std::size_t> find_glued_label(std::string_view word, std::span<const std::string> labels);

// The best label beginning at `start` among the fields whose `excluded` flag is clear.
std::optional<LabelMatch> match_field_label(const FieldTokens& tokens, std::size_t start,
                                            const FieldLabelPhrases& phrases, const std::vector<bool>& excluded);

// The longest field command beginning at `start`; the bare "skip" only when allowed.
std::optional<CommandMatch> match_field_command(const FieldTokens& tokens, std::size_t start, bool bare_allowed);

// "period", or a two-word stop such as "new line", beginning at `index`.
bool is_spoken_stop(const FieldTokens& tokens, std::size_t index);

// "is", "of", "at", "was".
bool is_link_word(std::string_view text);

}  // namespace mt::services::shortcuts::fields
