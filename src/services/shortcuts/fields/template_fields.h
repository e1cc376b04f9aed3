#pragma once
// The template side of shortcut fields (an expansion cut into literal text and {name} blanks,
// and joined again with values) and the preparation of the dictated words for the filler: the
// label phrases and label tokens of the fields, the hyphen pass and the field tokens.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/shortcuts/fields/field_labels.h"

namespace mt::services::shortcuts::fields {

struct TemplateSegment {
    enum class Kind { Text, Field };
    Kind kind = Kind::Text;
    std::string value;  // the literal text, or the field's name
    friend bool operator==(const TemplateSegment&, const TemplateSegment&) = default;
};
using Template = std::vector<TemplateSegment>;

struct TemplateFieldNames {
    std::vector<std::string> names;
    // The literal right after each field; empty when another field or the end follows.
    std::vector<std::string> following;
};

// One value per field in template order; absent renders as "___".
using FieldValues = std::vector<std::optional<std::string>>;
// Fills the placeholders of a literal piece (the shortcut placeholders' routine).
using LiteralExpander = std::function<std::string(std::string_view)>;

Template parse_template(std::string_view text);
TemplateFieldNames template_field_names(const Template& segments);
std::string render_template(const Template& segments, const FieldValues& values, const LiteralExpander& expand);

FieldLabelPhrases field_label_phrases(const std::vector<std::string>& names);
std::vector<std::string> label_tokens(const FieldLabelPhrases& phrases);

// Offsets [start, end) of a written word whose hyphens the hyphen pass read as spaces.
using HyphenSpan = std::pair<std::size_t, std::size_t>;

struct HyphenPass {
    std::string text;  // same length as the input: every offset stays valid
    std::vector<HyphenSpan> spans;
};
HyphenPass split_label_hyphens(std::string_view text, std::size_t start, std::size_t end,
                               const std::vector<std::string>& labels);

struct TokenizedWords {
    FieldTokens tokens;
    bool leading_stop = false;  // a sentence stop came before the first token
};
TokenizedWords tokenize_field_words(std::string_view copy, std::size_t start, std::size_t end,
                                    const std::vector<std::string>& labels, const std::vector<HyphenSpan>& spans);

}  // namespace mt::services::shortcuts::fields
