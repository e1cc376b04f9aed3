/*
 * Reduces a word to a short key of sound symbols and measures how far two keys, or two spellings,
 * lie apart. phonetic_key strips the text to lower-case letters and scans it once with two letters
 * of lookahead, writing through KeyWriter, which merges repeated sounds. sound_class_counts
 * condenses such a key into counters that bound its distance from another key, and
 * phonetic_distance does the exact weighing. Both distance functions fill an edit table row by row
 * and give up once a whole row is past the bound. The state kept between calls is the cost table,
 * built at first use and constant afterwards.
 */
#include "services/correction/phonetic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/text/unicode.h"

namespace mt::services::correction {
namespace {

constexpr bool is_vowel_letter(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}
constexpr bool is_vowel_or_y(char c) { return is_vowel_letter(c) || c == 'y'; }
constexpr bool is_front_vowel(char c) { return c == 'e' || c == 'i' || c == 'y'; }
constexpr bool is_vowel_code(char c) {
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

class KeyWriter {
public:
    void vowel(char letter) {
        if (!key_.empty() && is_vowel_code(key_.back())) return;
        key_.push_back(letter == 'y' ? 'I' : static_cast<char>(letter - 'a' + 'A'));
    }
    // Runs of one consonant symbol collapse into one.
    void emit(std::string_view symbols) {
        for (char s : symbols) {
            if (key_.empty() || key_.back() != s) key_.push_back(s);
        }
    }
    // Skips the run check of emit; phonetic_key uses it for the symbols of a leading "x" or "y".
    void append(char symbol) { key_.push_back(symbol); }
    // Moves the key out, so it has to be the last call on the writer.
    std::string take() { return std::move(key_); }

private:
    std::string key_;
};

// The 0.5 here is the lowest price of a length change. The length test in phonetic_distance and
// the lower bound in profile_within both multiply by it, so a cheaper symbol would make them
// reject keys that are within the limit.
float indel_cost(char symbol) {
    return (is_vowel_code(symbol) || symbol == 'h' || symbol == 'w' || symbol == 'y') ? 0.5f
                                                                                      : 1.0f;
}

bool is_half_cost_pair(char a, char b) {
    static constexpr std::array<std::pair<char, char>, 12> kPairs{{{'b', 'p'},
                                                                   {'d', 't'},
                                                                   {'g', 'k'},
                                                                   {'f', 'v'},
                                                                   {'m', 'n'},
                                                                   {'s', 'S'},
                                                                   {'J', 'S'},
                                                                   {'g', 'J'},
                                                                   {'t', 'T'},
                                                                   {'J', 'k'},
                                                                   {'f', 'T'},
                                                                   {'d', 'T'}}};
    for (auto [x, y] : kPairs) {
        if ((a == x && b == y) || (a == y && b == x)) return true;
    }
    return false;
}

// Vowel codes share one sound class, so their price of 0.3 does not disturb the class-count bound
// either.
float substitution_cost(char a, char b) {
    if (a == b) return 0.0f;
    if (is_vowel_code(a) && is_vowel_code(b)) return 0.3f;
    return is_half_cost_pair(a, b) ? 0.5f : 1.0f;
}

// The two costs for every pair of key bytes, worked out once: the distance reads them for each
// cell of its table, and a misheard word is measured against thousands of keys.
struct KeyCosts {
    std::array<std::array<float, 256>, 256> substitution{};
    std::array<float, 256> indel{};
};

const KeyCosts& key_costs() {
    // A function-local static is initialised once even when several threads arrive together; after
    // that the table is only read.
    static const KeyCosts costs = [] {
        KeyCosts built;
        for (int a = 0; a < 256; ++a) {
            built.indel[a] = indel_cost(static_cast<char>(a));
            for (int b = 0; b < 256; ++b) {
                // The casts map 128 to 255 onto the same bytes that phonetic_distance turns back
                // into indexes through unsigned char.
                built.substitution[a][b] = substitution_cost(static_cast<char>(a), static_cast<char>(b));
            }
        }
        return built;
    }();
    return costs;
}

// The result indexes SoundClassCounts. A written word table stores counts made with this numbering
// and its reader does not recompute them, so a change here calls for a newly written table.
int sound_class(char symbol) {
    switch (symbol) {
        case 'b': case 'p': return 0;
        case 'T': case 'd': case 'f': case 't': case 'v': return 1;
        case 'J': case 'S': case 'g': case 'k': case 's': return 2;
        case 'm': case 'n': return 3;
        case 'l': return 4;
        case 'r': return 5;
        case 'A': case 'E': case 'I': case 'O': case 'U': return 6;
        default: return 7;
    }
}

// Rows of a distance table in a fixed scratch area for texts of up to N - 2 symbols. The
// cells are left uninitialised: every user writes a cell before it reads it.
template <class T, std::size_t N>
class RowBuffer {
public:
    // The heap is used only for sizes above N; data() tells the two cases apart by whether the
    // vector is empty.
    explicit RowBuffer(std::size_t size) {
        if (size > N) heap_.resize(size);
    }
    T* data() { return heap_.empty() ? fixed_.data() : heap_.data(); }

private:
    std::array<T, N> fixed_;
    std::vector<T> heap_;
};

}  // namespace

// Drops all but the ASCII letters first, so the rules see "co-op" as "coop". Example: "knight"
// skips its "k", writes n and I, passes over "gh" and writes t; the result "nIt" is also the key
// of "night".
std::string phonetic_key(std::string_view text) {
    std::string w;
    w.reserve(text.size());
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') w.push_back(static_cast<char>(c + 32));
        else if (c >= 'a' && c <= 'z') w.push_back(c);
    }
    const std::size_t n = w.size();
    KeyWriter key;
    if (n == 0) return {};
    // A lone "x" is too short for the two-letter head test below and would otherwise come out of
    // the switch as "ks".
    if (n == 1 && w == "x") return "s";
    std::size_t start = 0;
    if (n >= 2) {
        const std::string_view head(w.data(), 2);
        if (head == "gn" || head == "kn" || head == "mn" || head == "pn" || head == "ps" ||
            head == "pt") {
            // The first letter of these pairs is silent: "psalm" starts at its "s". A leading "x"
            // is likewise passed over once its s is written, so "xenon" gives "sEnOn".
            start = 1;
        } else if (w[0] == 'x') {
            key.append('s');
            start = 1;
        }
    }
    // Reading past the end yields a zero byte, which matches no rule, so the lookahead below needs
    // no bounds checks.
    auto at = [&](std::size_t i) -> char { return i < n ? w[i] : '\0'; };
    std::size_t pos = start;
    while (pos < n) {
        const char c = w[pos];
        const char next = at(pos + 1);
        const char after = at(pos + 2);
        // Counted from `start`, so the letter after a skipped head follows the word-start rules
        // and does not look back at the skipped one.
        const bool first = pos == start;
        const char prev = first ? '\0' : w[pos - 1];
        std::size_t consumed = 1;
        switch (c) {
            case 'a': case 'i': case 'o': case 'u':
                key.vowel(c);
                break;
            // "make" gives "mAk", while "the" keeps its vowel as "TE" because it has three
            // letters.
            case 'e':
                // A silent final "e" only in words of four or more letters.
                if (!(pos == n - 1 && n >= 4 && !is_vowel_or_y(prev))) key.vowel(c);
                break;
            // A consonant only at the start and before a vowel letter: "yes" gives "yEs", "myth"
            // gives "mIT".
            case 'y':
                if (first && is_vowel_letter(next)) key.append('y');
                else key.vowel('y');
                break;
            case 'b':
                key.emit("b");
                break;
            // Soft before e, i or y, hard otherwise, and "ch" counts as hard: "chronic" gives
            // "krOnIk". A double "c" before a front vowel has both sounds, so "accent" gives
            // "AksEnt".
            case 'c':
                if (is_front_vowel(next)) {
                    key.emit("s");
                } else if (next == 'h' || next == 'k') {
                    key.emit("k");
                    consumed = 2;
                } else if (next == 'c' && is_front_vowel(after)) {
                    key.emit("ks");
                    consumed = 2;
                } else {
                    key.emit("k");
                }
                break;
            case 'd':
                if (next == 'g' && is_front_vowel(after)) {
                    key.emit("j");
                    consumed = 2;
                } else {
                    key.emit("d");
                }
                break;
            case 'f':
                key.emit("f");
                break;
            case 'g':
                // "gh" sounds only at the start, as in "ghost"; elsewhere both letters are
                // consumed without a symbol, so "high" gives "hI".
                if (next == 'h') {
                    if (first) key.emit("g");
                    consumed = 2;
                } else if (!first && next == 'n') {
                    // silent, as in "sign"
                } else if (is_front_vowel(next)) {
                    key.emit("J");
                } else {
                    key.emit("g");
                }
                break;
            case 'h':
                // Needs a vowel or "y" after it and either the word start or a vowel before it:
                // "ahead" gives "AhEd", but "john" gives "JOn".
                if ((first || is_vowel_or_y(prev)) && is_vowel_or_y(next)) key.emit("h");
                break;
            case 'j':
                key.emit("J");
                break;
            case 'k': case 'q':
                key.emit("k");
                break;
            case 'l': case 'm': case 'n': case 'v':
                key.emit(std::string_view(&c, 1));
                break;
            case 'p':
                if (next == 'h') {
                    key.emit("f");
                    consumed = 2;
                } else {
                    key.emit("p");
                }
                break;
            case 'r':
                key.emit("r");
                if (next == 'h') consumed = 2;
                break;
            case 's':
                if (next == 'h') {
                    key.emit("S");
                    consumed = 2;
                } else if (next == 'c' && after == 'h') {
                    // All three letters are taken here; left to the "c" rule, the "ch" would still
                    // give k, but the "sc" test below could not tell "schema" from "science".
                    key.emit("sk");
                    consumed = 3;
                } else if (next == 'c' && is_front_vowel(after)) {
                    key.emit("s");
                    consumed = 2;
                } else {
                    key.emit("s");
                }
                break;
            case 't':
                if (next == 'c' && after == 'h') {
                    // the "t" of "tch" is silent
                } else if (next == 'h') {
                    key.emit("T");
                    consumed = 2;
                } else if (!first && next == 'i' && (after == 'o' || after == 'a')) {
                    // Only the "t" is consumed, so the "i" still writes its vowel: "nation" gives
                    // "nASIn".
                    key.emit("S");
                } else {
                    key.emit("t");
                }
                break;
            case 'w':
                // Silent before a consonant, so "write" and "right" share the key "rIt".
                if (is_vowel_or_y(next)) key.emit("w");
                break;
            case 'x':
                key.emit("ks");
                break;
            case 'z':
                key.emit("s");
                break;
            default:
                break;
        }
        pos += consumed;
    }
    return key.take();
}

SoundClassCounts sound_class_counts(std::string_view key) {
    SoundClassCounts counts{};
    for (char symbol : key) {
        auto& counter = counts[static_cast<std::size_t>(sound_class(symbol))];
        // Stopping at 255 keeps a long run from wrapping to a small count. Capping can only shrink
        // the difference between two counts, so the pre-filter's lower bound still holds.
        if (counter < 255) ++counter;
    }
    return counts;
}

// Keeps two rows of the table, with `b` across and `a` down. Example: "bAt" against "pEt" costs
// 0.5 for b to p and 0.3 for A to E, 0.8 in all; with a bound of 0.7 the second row's minimum is
// already 0.8 and the search ends there.
std::optional<float> phonetic_distance(std::string_view a, std::string_view b, float bound) {
    // The slack absorbs rounding in sums of costs such as 0.3, so a returned distance may lie up
    // to this much above `bound`.
    const float limit = bound + 0.0001f;
    const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    // A length difference forces that many insertions or deletions at 0.5 or more each: lengths 7
    // and 3 cost at least 2.0.
    if (static_cast<float>(diff) * 0.5f > limit) return std::nullopt;

    const std::size_t width = b.size() + 1;
    RowBuffer<float, 64> previous_buffer(width), current_buffer(width);
    float* previous = previous_buffer.data();
    float* current = current_buffer.data();
    const auto& costs = key_costs();
    // Plain char may be signed, and a byte above 127 would then give a negative index.
    auto code = [](char c) { return static_cast<unsigned char>(c); };
    previous[0] = 0.0f;
    for (std::size_t j = 1; j < width; ++j) previous[j] = previous[j - 1] + costs.indel[code(b[j - 1])];

    for (std::size_t i = 1; i <= a.size(); ++i) {
        const float deletion = costs.indel[code(a[i - 1])];
        const auto& substitution = costs.substitution[code(a[i - 1])];
        current[0] = previous[0] + deletion;
        float row_min = current[0];
        for (std::size_t j = 1; j < width; ++j) {
            // Every cost is finite, so plain comparisons pick the same cell as fmin would.
            float cell = std::min(previous[j] + deletion, current[j - 1] + costs.indel[code(b[j - 1])]);
            cell = std::min(cell, previous[j - 1] + substitution[code(b[j - 1])]);
            current[j] = cell;
            row_min = std::min(row_min, cell);
        }
        // No cost is negative and each path crosses this row, so the final distance cannot be
        // below its minimum.
        if (row_min > limit) return std::nullopt;
        // `previous` now holds the finished row; with an empty `a` it still holds the first row,
        // which the result below reads just as well.
        std::swap(previous, current);
    }
    const float result = previous[width - 1];
    // Phrased as a negation so that a NaN bound, which fails each comparison, gives nothing.
    if (!(result <= limit)) return std::nullopt;
    return result;
}

std::optional<std::size_t> bounded_edit_distance(std::string_view a, std::string_view b,
                                                 std::size_t bound) {
    const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (diff > bound) return std::nullopt;
    // With one text empty the distance is the other's length, which the test above has already
    // found within the bound.
    if (a.empty() || b.empty()) return std::max(a.size(), b.size());

    // Only the cells within `bound` of the diagonal can stay within the bound, so each row
    // computes that band alone; the cells just outside it read as "beyond the bound".
    const std::size_t n = a.size(), m = b.size();
    // Capping the band at the longer length covers the whole table when there is no bound, and
    // keeps the `band + 1` and `i + band` below from overflowing with kUnbounded.
    const std::size_t band = std::min(bound, std::max(n, m));
    const std::size_t beyond = band + 1;
    const std::size_t width = m + 2;
    // Three rows, since a transposition looks two rows back.
    RowBuffer<std::size_t, 66> before_buffer(width), previous_buffer(width), current_buffer(width);
    std::size_t* before = before_buffer.data();
    std::size_t* previous = previous_buffer.data();
    std::size_t* current = current_buffer.data();
    for (std::size_t j = 0; j < width; ++j) {
        previous[j] = j <= band ? j : beyond;
        before[j] = beyond;
    }

    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t lo = i > band ? i - band : 1;
        const std::size_t hi = std::min(m, i + band);
        // The cell left of the band: the true cost `i` in column 0 while that column is inside the
        // band, a marker otherwise. With a band of 1, row 3 computes columns 2 to 4 and marks
        // column 1.
        current[lo - 1] = lo == 1 && i <= band ? i : beyond;
        std::size_t row_min = current[lo - 1];
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::size_t cell = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two swapped neighbours cost one edit on top of the cell before both, so "form" and
            // "from" are 1 apart, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                cell = std::min(cell, before[j - 2] + 1);
            }
            current[j] = std::min(cell, beyond);
            row_min = std::min(row_min, current[j]);
        }
        // The next row reads this cell as its upper neighbour. The rows are reused, so without the
        // marker it would hold a stale or unwritten value.
        if (hi + 1 <= m) current[hi + 1] = beyond;
        // Row minima never fall, so a row wholly beyond the bound ends the search.
        if (row_min > bound) return std::nullopt;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    const std::size_t result = previous[m];
    if (result > bound) return std::nullopt;
    return result;
}

bool first_letters_compatible(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    // Compares decoded characters, not bytes, because different non-ASCII letters can share a
    // first byte. Empty texts have already returned, as front() needs a byte to read.
    if (base::text::decode_at(a, 0).cp == base::text::decode_at(b, 0).cp) return true;
    const char x = a.front();
    const char y = b.front();
    if (is_vowel_letter(x) && is_vowel_letter(y)) return true;
    // The relation is symmetric, so a new pair needs a case for each direction. It is not
    // transitive: "c" goes with both "k" and "s", but those two do not go together.
    switch (x) {
        case 'c': return y == 'k' || y == 's';
        case 'k': return y == 'c';
        case 's': return y == 'c';
        case 'f': return y == 'p';
        case 'p': return y == 'f';
        default: return false;
    }
}

// The lengths must add up exactly, so "atypical" and "typical" match through "a" (1 + 7 = 8), in
// either order. Equal words do not match, since no prefix is empty.
bool is_negated_form(std::string_view a, std::string_view b) {
    for (auto prefix : kNegatingPrefixes) {
        if (a.size() == prefix.size() + b.size() && a.starts_with(prefix) &&
            a.substr(prefix.size()) == b) {
            return true;
        }
        if (b.size() == prefix.size() + a.size() && b.starts_with(prefix) &&
            b.substr(prefix.size()) == a) {
            return true;
        }
    }
    return false;
}

}  // namespace mt::services::correction
