/*
 * Cuts a text into runs of letters and runs of digits, then reads numbers from those tokens,
 * forwards from a start or backwards from an end. Dictated words first become groups of digits,
 * and the groups are written side by side, not added up. Number words belong together only across
 * a single space or hyphen, so other punctuation or a wider gap ends a number. Both public readers
 * of whole numbers pass through read_number_at, which applies the digit limit and the ban on a
 * leading zero.
 */
#include "services/correction/citation_numbers.h"

#include <array>
#include <utility>

#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

using base::text::decode_at;
using base::text::is_alphabetic;
using base::text::is_ascii_digit;

struct NumberWord {
    std::string_view word;
    int value;
};

// "oh" is a zero only inside a number, as in "four oh one"; the readers below refuse it as a first
// word.
constexpr std::array<NumberWord, 11> kDigitWords{{{"zero", 0},
                                                   {"oh", 0},
                                                   {"one", 1},
                                                   {"two", 2},
                                                   {"three", 3},
                                                   {"four", 4},
                                                   {"five", 5},
                                                   {"six", 6},
                                                   {"seven", 7},
                                                   {"eight", 8},
                                                   {"nine", 9}}};
constexpr std::array<NumberWord, 10> kTeenWords{{{"ten", 10},
                                                  {"eleven", 11},
                                                  {"twelve", 12},
                                                  {"thirteen", 13},
                                                  {"fourteen", 14},
                                                  {"fifteen", 15},
                                                  {"sixteen", 16},
                                                  {"seventeen", 17},
                                                  {"eighteen", 18},
                                                  {"nineteen", 19}}};
constexpr std::array<NumberWord, 8> kTensWords{{{"twenty", 20},
                                                 {"thirty", 30},
                                                 {"forty", 40},
                                                 {"fifty", 50},
                                                 {"sixty", 60},
                                                 {"seventy", 70},
                                                 {"eighty", 80},
                                                 {"ninety", 90}}};
constexpr std::array<NumberWord, 2> kMultipliers{{{"hundred", 100}, {"thousand", 1000}}};

template <std::size_t N>
std::optional<int> lookup(const std::array<NumberWord, N>& table, const CitationToken& token) {
    // A digit token never matches a word table, so callers may pass any token.
    if (token.is_digit) return std::nullopt;
    for (const auto& row : table) {
        if (row.word == token.lower) return row.value;
    }
    return std::nullopt;
}

bool is_letter_char(char32_t c) {
    return base::text::is_ascii_letter(c) || (c > 0xA9 && is_alphabetic(c));
}

bool is_number_word(const CitationToken& token) {
    return lookup(kDigitWords, token) || lookup(kTeenWords, token) || lookup(kTensWords, token) ||
           lookup(kMultipliers, token);
}

// A digit word of value 1 to 9 ("oh" and "zero" excluded).
std::optional<int> unit_digit(const CitationToken& token) {
    auto value = lookup(kDigitWords, token);
    if (!value || *value == 0) return std::nullopt;
    return value;
}

}  // namespace

// Needs a valid index. For the last token the gap runs to the end of the text, and it is empty
// where letters touch digits.
std::string_view CitationTokens::gap_after(std::size_t i) const {
    const std::size_t from = tokens[i].end;
    const std::size_t to = i + 1 < tokens.size() ? tokens[i + 1].start : text.size();
    return text.substr(from, to - from);
}

std::string_view CitationTokens::gap_before(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : tokens[i - 1].end;
    return text.substr(from, tokens[i].start - from);
}

// One pass that closes the open run whenever the kind of character changes, so "12b" gives the
// tokens "12" and "b" with an empty gap between them. The result keeps a view of the input, which
// must outlive it.
CitationTokens split_citation_tokens(std::string_view input) {
    CitationTokens result{input, {}};
    enum class Run { None, Letters, Digits };
    Run run = Run::None;
    std::size_t start = 0;
    auto close = [&](std::size_t end) {
        if (run == Run::None) return;
        CitationToken token;
        token.start = start;
        token.end = end;
        token.is_digit = run == Run::Digits;
        // Lower-casing may change the byte length of non-ASCII letters, so positions must come
        // from start and end, not from the size of this string.
        token.lower = token.is_digit ? std::string(input.substr(start, end - start))
                                     : base::text::to_lower(input.substr(start, end - start));
        result.tokens.push_back(std::move(token));
        run = Run::None;
    };
    for (std::size_t i = 0; i < input.size();) {
        const auto d = decode_at(input, i);
        const Run kind = is_ascii_digit(d.cp) ? Run::Digits
                         : is_letter_char(d.cp) ? Run::Letters
                                                : Run::None;
        if (kind != run) {
            close(i);
            if (kind != Run::None) {
                run = kind;
                start = i;
            }
        }
        i += d.size;
    }
    // A run that reaches the end of the text meets no change of kind and has to be closed here.
    close(input.size());
    return result;
}

namespace {

// A gap of exactly one space or hyphen joins two number words.
bool joined_to_previous(const CitationTokens& tokens, std::size_t i) {
    if (i == 0) return false;
    const auto gap = tokens.gap_before(i);
    return gap == " " || gap == "-";
}

}  // namespace

// Reads one spoken value, trying tens with an optional unit, then teens, then a single digit with
// an optional "hundred". With a limit of 1000, "two hundred fifty" gives 2 * 100 + 50 = 250 and
// next = start + 3. The limit only decides whether "hundred" may follow; it is not compared with
// the value. A start not joined to the token before it yields nothing.
std::optional<ValueRead> read_number_below(const CitationTokens& tokens, std::size_t start,
                                           int limit) {
    if (start >= tokens.size() || (start > 0 && !joined_to_previous(tokens, start))) {
        return std::nullopt;
    }
    const auto& token = tokens[start];
    if (auto tens = lookup(kTensWords, token)) {
        if (start + 1 < tokens.size() && joined_to_previous(tokens, start + 1)) {
            if (auto unit = unit_digit(tokens[start + 1])) return ValueRead{*tens + *unit, start + 2};
        }
        return ValueRead{*tens, start + 1};
    }
    if (auto teen = lookup(kTeenWords, token)) return ValueRead{*teen, start + 1};
    auto digit = lookup(kDigitWords, token);
    if (!digit || token.lower == "oh") return std::nullopt;
    const std::size_t next = start + 1;
    if (limit > 100 && next < tokens.size() && joined_to_previous(tokens, next) &&
        !tokens[next].is_digit && tokens[next].lower == "hundred") {
        // The rest is read with limit 100, which rules out a second "hundred" and keeps the
        // recursion one level deep. When no rest follows, the value is the plain hundreds.
        auto rest = read_number_below(tokens, next + 1, 100);
        return ValueRead{*digit * 100 + (rest ? rest->value : 0), rest ? rest->next : next + 1};
    }
    return ValueRead{*digit, next};
}

// Collects spoken numbers as separate digit strings: "five fifty" gives "5" and "50", "nineteen
// ninety nine" gives "19" and "99". A multiplier rewrites the last group instead of adding one, so
// "two thousand seven" becomes the single group "2007". Reading stops at the first token that does
// not fit, and next points at it.
NumberGroups read_number_groups(const CitationTokens& tokens, std::size_t start) {
    NumberGroups result{{}, start};
    std::size_t i = start;
    while (i < tokens.size() && (i == start || joined_to_previous(tokens, i))) {
        const auto& token = tokens[i];
        if (token.is_digit) break;
        if (token.lower == "oh" && result.groups.empty()) break;  // a number never starts so
        if (auto tens = lookup(kTensWords, token)) {
            if (i + 1 < tokens.size() && joined_to_previous(tokens, i + 1)) {
                // Zero words are not units: "twenty oh" stays two groups, "20" and "0".
                if (auto unit = unit_digit(tokens[i + 1])) {
                    result.groups.push_back(std::to_string(*tens + *unit));
                    i += 2;
                    continue;
                }
            }
            result.groups.push_back(std::to_string(*tens));
            ++i;
            continue;
        }
        if (auto teen = lookup(kTeenWords, token)) {
            result.groups.push_back(std::to_string(*teen));
            ++i;
            continue;
        }
        if (auto digit = lookup(kDigitWords, token)) {
            result.groups.push_back(std::to_string(*digit));
            ++i;
            continue;
        }
        auto multiplier = lookup(kMultipliers, token);
        // A multiplier applies only to a single-digit group. "ten thousand" therefore stops after
        // "10", and "two hundred thousand" stops after "200". The size test also makes the
        // one-character arithmetic on the next line valid.
        if (!multiplier || result.groups.empty() || result.groups.back().size() != 1) break;
        int value = (result.groups.back()[0] - '0') * *multiplier;
        std::size_t next = i + 1;
        // This "and" is skipped on trial. If no number follows, as in "two hundred and the", i
        // moves past "hundred" only and the "and" stays unread.
        if (next < tokens.size() && tokens[next].lower == "and" && tokens.gap_before(next) == " ") {
            ++next;
        }
        // After "thousand" the rest may hold hundreds of its own: "two thousand one hundred five"
        // is 2000 + 105 = 2105. After "hundred" only a value below 100 may follow.
        if (auto rest = read_number_below(tokens, next, *multiplier == 100 ? 100 : 1000)) {
            value += rest->value;
            i = rest->next;
        } else {
            i = i + 1;
        }
        result.groups.back() = std::to_string(value);
    }
    result.next = i;
    return result;
}

// A digit token is taken alone and as written; spoken groups are joined as text, so "four oh one"
// becomes "401" and "five fifty" becomes "550".
std::optional<NumberRead> read_number_at(const CitationTokens& tokens, std::size_t start,
                                         std::size_t max_digits) {
    if (start >= tokens.size()) return std::nullopt;
    NumberRead read;
    if (tokens[start].is_digit) {
        read = {tokens[start].lower, start + 1};
    } else {
        auto groups = read_number_groups(tokens, start);
        if (groups.groups.empty()) return std::nullopt;
        for (const auto& g : groups.groups) read.digits += g;
        read.index = groups.next;
    }
    // front() needs a non-empty string, which holds here: a digit token has at least one
    // character, and at least one group was read.
    if (read.digits.size() > max_digits || read.digits.front() == '0') return std::nullopt;
    return read;
}

// Walks back over joined number words to the earliest possible start, then reads forwards from
// each start in turn, so the longest acceptable number wins. With at most four digits, "ten four
// oh one" fails from "ten" as "10401" and succeeds from "four" as "401". The returned index is
// that start.
std::optional<NumberRead> read_number_ending_at(const CitationTokens& tokens, std::size_t end,
                                                std::size_t max_digits) {
    if (end == 0 || end > tokens.size()) return std::nullopt;
    const std::size_t last = end - 1;
    if (tokens[last].is_digit) {
        auto read = read_number_at(tokens, last, max_digits);
        if (!read) return std::nullopt;
        return NumberRead{std::move(read->digits), last};
    }
    if (!is_number_word(tokens[last])) return std::nullopt;
    std::size_t earliest = last;
    while (earliest > 0 && is_number_word(tokens[earliest - 1]) &&
           joined_to_previous(tokens, earliest)) {
        --earliest;
    }
    for (std::size_t s = earliest; s <= last; ++s) {
        if (tokens[s].lower == "oh") continue;
        auto read = read_number_at(tokens, s, max_digits);
        // The forward read must stop exactly at end. A number that runs on past it, or breaks off
        // before it, is refused for this start.
        if (read && read->index == end) return NumberRead{std::move(read->digits), s};
    }
    return std::nullopt;
}

}  // namespace mt::services::correction
