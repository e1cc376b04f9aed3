/*
 * Reads numbers from dictated words, as digits or as number words, and turns a field's spoken
 * value into its written form. The token tests look at single tokens or a pair by index, and the
 * blood pressure check rests on the strict integer parse. The formatter joins spoken connectives
 * first, then trims punctuation, and only then applies the rules that depend on the field name,
 * because those need the finished text. Nothing here keeps state between calls.
 */
#include "services/shortcuts/fields/field_numbers.h"

#include <array>
#include <charconv>
#include <vector>

#include "services/shortcuts/fields/vital_units.h"
#include "base/text/unicode.h"

namespace mt::services::shortcuts::fields {
namespace {

// NUMBER_WORDS, in order: position p is worth p for the first 21, 10 * p - 180 after.
constexpr std::array<std::string_view, 29> kNumberWords = {
    "zero",    "one",     "two",       "three",    "four",    "five",    "six",     "seven",
    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",  "forty",   "fifty",
    "sixty",   "seventy", "eighty",    "ninety",   "hundred"};

// Empty text is not a number, so callers can rely on at least one digit.
bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void strip_trailing(std::string& piece, std::string_view marks) {
    while (!piece.empty() && marks.find(piece.back()) != std::string_view::npos) piece.pop_back();
}

// Two or more groups of digits separated by single "-" or " ".
std::optional<std::string> digit_groups(std::string_view value) {
    // "123-45 678" gives "12345678". A leading, doubled or trailing separator, or any other
    // character, gives none.
    std::string digits;
    std::size_t groups = 0;
    bool in_group = false;
    for (char c : value) {
        if (c >= '0' && c <= '9') {
            if (!in_group) ++groups;
            in_group = true;
            digits.push_back(c);
        } else if ((c == '-' || c == ' ') && in_group) {
            // Clearing the flag sends a second separator in a row to the rejecting branch.
            in_group = false;
        } else {
            return std::nullopt;
        }
    }
    if (!in_group || groups < 2) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<int> number_word_value(std::string_view lower_word) {
    for (std::size_t p = 0; p < kNumberWords.size(); ++p) {
        // Twenty is position 20 and worth 20; thirty is position 21, so 210 - 180 = 30, and
        // hundred is position 28, so 280 - 180 = 100.
        if (kNumberWords[p] == lower_word) return p < 21 ? static_cast<int>(p) : static_cast<int>(10 * p - 180);
    }
    return std::nullopt;
}

// Only the first character is tested for a digit, so "5mg" counts; a number word must match whole.
bool is_number_token(std::string_view text) {
    if (text.empty()) return false;
    return base::text::is_ascii_digit(static_cast<unsigned char>(text.front())) ||
           number_word_value(text).has_value();
}

// Looser than all_ascii_digits: trailing commas are ignored and dots may follow the first digit,
// so "98.6," passes, but an inner comma as in "1,200" fails.
bool is_numeric_word(std::string_view word) {
    while (!word.empty() && word.back() == ',') word.remove_suffix(1);
    if (word.empty() || !base::text::is_ascii_digit(static_cast<unsigned char>(word.front())))
        return false;
    for (char c : word) {
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

// Gives none for an index past the end, for any non-digit, and for a value too large for 32 bits,
// so callers need no bounds check of their own.
std::optional<std::uint32_t> token_u32(const FieldTokens& tokens, std::size_t index) {
    if (index >= tokens.size() || !all_ascii_digits(tokens[index].text)) return std::nullopt;
    const auto& digits = tokens[index].text;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The caller must pass an index inside tokens. A unit word is rejected only after position first,
// so a value may begin with one.
bool is_plain_word_at(const FieldTokens& tokens, std::size_t index, std::size_t first) {
    const auto& text = tokens[index].text;
    if (!text.empty() && base::text::is_ascii_digit(static_cast<unsigned char>(text.front())))
        return false;
    if (number_word_value(text)) return false;
    if (index > first && is_value_unit_word(text)) return false;
    return true;
}

// Token a is the higher reading and b the lower: 120 and 80 pass, 80 and 120 fail because the
// second must be smaller.
bool is_blood_pressure_pair(const FieldTokens& tokens, std::size_t a, std::size_t b) {
    const auto s = token_u32(tokens, a);
    const auto d = token_u32(tokens, b);
    if (!s || !d) return false;
    if (*s < 60 || *s > 300 || *d < 30 || *d > 200 || *d >= *s) return false;
    // The word after the pair matters only when no comma or sentence end separates them.
    if (b + 1 >= tokens.size() || tokens[b].comma_after || tokens[b].sentence_end) return true;
    const auto& next = tokens[b + 1].text;
    // A unit other than these two directly after the pair means the numbers measure something
    // else.
    if (is_unit_word(next)) return next == "mm" || next == "mmhg";
    return true;
}

// Works left to right, letting a connective rewrite the last piece already collected: "120 over
// 80" becomes "120/80" and "98 point 6 percent" becomes "98.6%". A connective without numbers on
// the sides it needs is kept as an ordinary word.
std::string format_field_value(std::string_view name, std::string_view value, std::string_view following) {
    const auto words = base::text::split_white_space(value);
    std::vector<std::string> pieces;
    for (std::size_t k = 0; k < words.size();) {
        const auto w = words[k];
        const std::string l = base::text::to_lower(w);
        const bool has_next = k + 1 < words.size();
        // A joined "120/80" is no longer a numeric word, so a second "over" after it is not
        // merged.
        if ((l == "over" || l == "/") && has_next && is_numeric_word(words[k + 1]) && !pieces.empty() &&
            is_numeric_word(pieces.back())) {
            // Removes punctuation left on the first number, so "120, over 80" does not become
            // "120,/80".
            strip_trailing(pieces.back(), ",.");
            pieces.back() += "/";
            pieces.back() += words[k + 1];
            k += 2;
        } else if (l == "point" && has_next && all_ascii_digits(words[k + 1]) && !pieces.empty() &&
                   all_ascii_digits(pieces.back())) {
            pieces.back() += ".";
            pieces.back() += words[k + 1];
            k += 2;
        } else if (l == "percent" && !pieces.empty() && is_numeric_word(pieces.back())) {
            strip_trailing(pieces.back(), ",.");
            pieces.back() += "%";
            k += 1;
        } else {
            pieces.emplace_back(w);
            k += 1;
        }
    }
    std::string result;
    for (const auto& piece : pieces) {
        if (!result.empty()) result.push_back(' ');
        result += piece;
    }
    // A final period is not stripped here; it goes only if the following text supplies one.
    strip_trailing(result, ",:;");
    // Avoids doubling a mark the following text already begins with: "98%" before "%" becomes
    // "98".
    if (!following.empty() && (following.front() == '%' || following.front() == '.') && !result.empty() &&
        result.back() == following.front()) {
        result.pop_back();
    }
    // The whole value must be a single number word: "twelve" becomes "12", while "twenty five"
    // stays as it is.
    if (is_vital_field(name)) {
        if (const auto number = number_word_value(base::text::to_lower(result)))
            return std::to_string(*number);
    }
    // For these keys grouped digits are closed up, so "123-456" becomes "123456"; a value with
    // anything else in it is returned unchanged.
    const auto key = field_key(name);
    if (key == "mrn" || (key.size() >= 6 && key.ends_with("number"))) {
        if (auto digits = digit_groups(result)) return *digits;
    }
    return result;
}

}  // namespace mt::services::shortcuts::fields
