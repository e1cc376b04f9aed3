#pragma once
// The tokens of the legal-citation stage and the reading of numbers from them: volumes, pages,
// years, titles, sections and rule numbers come either as digits or as dictated words ("five
// fifty", "two thousand seven", "four oh one"); the result is always a string of ASCII digits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::correction {

// A maximal run of letters (ASCII letters, or characters above U+00A9 with the Alphabetic
// property) or of ASCII digits; every other character only separates tokens.
struct CitationToken {
    std::string lower;
    std::size_t start = 0;  // byte offsets into the text
    std::size_t end = 0;
    bool is_digit = false;
};

struct CitationTokens {
    std::string_view text;
    std::vector<CitationToken> tokens;

    std::size_t size() const { return tokens.size(); }
    const CitationToken& operator[](std::size_t i) const { return tokens[i]; }
    // The text between token i and token i + 1 (for the last token, up to the end of the text).
    std::string_view gap_after(std::size_t i) const;
    // The text between token i - 1 and token i (for the first token, from the start).
    std::string_view gap_before(std::size_t i) const;
};

CitationTokens split_citation_tokens(std::string_view text);

struct NumberRead {
    std::string digits;
    std::size_t index = 0;  // after the number for read_number_at, its first token otherwise
};

struct NumberGroups {
    std::vector<std::string> groups;
    std::size_t next = 0;  // the index after the last token read
};

struct ValueRead {
    int value = 0;
    std::size_t next = 0;
};

NumberGroups read_number_groups(const CitationTokens& tokens, std::size_t start);
std::optional<ValueRead> read_number_below(const CitationTokens& tokens, std::size_t start,
                                           int limit);
// Refuses a number of more than `max_digits` digits or one that begins with "0".
std::optional<NumberRead> read_number_at(const CitationTokens& tokens, std::size_t start,
                                         std::size_t max_digits);
// A number whose last token is the one before `end`.
std::optional<NumberRead> read_number_ending_at(const CitationTokens& tokens, std::size_t end,
                                                std::size_t max_digits);

}  // namespace mt::services::correction
