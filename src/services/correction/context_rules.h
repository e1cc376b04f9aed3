#pragma once
// The stage "context rules": words the speech engine writes as a wrong word of the same sound,
// fixed only where their neighbours show which word was meant ("pleas call me", "barred by
// lashes"). Every edition gets the request rule; the legal edition adds the counsel, laches,
// phrase and waiver rules, insurance the waiver rule and healthcare its clinical rules. Also the
// operations all rules share: word splitting, the space-only gap test, span edits and phrase
// replacement.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/unicode.h"

namespace mt::services::correction {

// A maximal run of letters, digits, apostrophes, hyphens and U+2019 ("in-house", "client's").
struct RuleToken {
    std::string_view text;
    std::size_t start = 0;
    std::size_t end = 0;
};

struct SpanEdit {
    std::size_t start = 0;  // equal offsets insert
    std::size_t end = 0;
    std::string replacement;
};

struct PhrasePair {
    std::string_view from;  // lower case
    std::string_view to;
};

std::vector<RuleToken> split_rule_tokens(std::string_view text);

// The maximal runs of characters for which `is_word(text, byte offset, character)` holds.
template <class IsWordChar>
std::vector<RuleToken> split_tokens_where(std::string_view text, IsWordChar&& is_word);
// Full Unicode lower case, with U+2019 written as an apostrophe.
std::string normalize_rule_word(std::string_view token_text);
// Every character between the two offsets is U+0020 (an empty range counts).
bool only_spaces_between(std::string_view text, std::size_t from, std::size_t to);
// Edits are applied in order of their start (stable); one that starts inside an applied edit
// is dropped.
std::string apply_span_edits(std::string_view text, std::vector<SpanEdit> edits);
// Whole-word, ASCII case-insensitive phrase replacement, pair by pair; a capital at the start
// of an occurrence carries over to the replacement.
std::string replace_phrases(std::string_view text, std::span<const PhrasePair> pairs);
std::string apply_waiver_rule(std::string_view text);

// Edition names are compared byte for byte: "Legal" gets the common rule only.
std::string apply_context_rules(std::string_view text, std::optional<std::string_view> edition);

template <class IsWordChar>
std::vector<RuleToken> split_tokens_where(std::string_view text, IsWordChar&& is_word) {
    std::vector<RuleToken> tokens;
    std::size_t start = 0;
    bool open = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_at(text, i);
        const bool word = is_word(text, i, d.cp);
        if (word && !open) {
            open = true;
            start = i;
        } else if (!word && open) {
            open = false;
            tokens.push_back({text.substr(start, i - start), start, i});
        }
        i += d.size;
    }
    if (open) tokens.push_back({text.substr(start), start, text.size()});
    return tokens;
}

}  // namespace mt::services::correction
