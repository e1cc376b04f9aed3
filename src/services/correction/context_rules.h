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

}  // namespace mt::services::correction
