/*
 * Reads UTF-8 text one code point at a time, forwards or backwards, and builds character tests,
 * case mapping, caseless matching, trimming and splitting on those two steps. Positions and sizes
 * are byte offsets, and a decoded step is at least one byte long even over ill-formed input, so
 * the scanning loops always advance. ASCII is mostly answered directly, with ICU asked about the
 * rest. The functions keep no state, and the views they return point into the caller's text.
 */
#include "base/text/unicode.h"
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mt::base::text {

// `pos` must be less than the text's size, as the byte there is read unchecked; it should also be
// the start of a character, or the rest of one reads as ill-formed.
DecodedChar decode_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, 1};
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(pos);
    UChar32 c;
    U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
    // ICU steps over the maximal ill-formed subpart, so a cut-off sequence reads as one U+FFFD.
    const auto size = static_cast<std::uint32_t>(i - static_cast<std::int32_t>(pos));
    // U8_NEXT reports ill-formed bytes as a negative value. The size stays at least 1 so that a
    // caller adding it cannot loop forever.
    if (c < 0) return {kReplacementCharacter, size > 0 ? size : 1};
    return {static_cast<char32_t>(c), size};
}

// Requires 0 < pos <= text.size(); callers test for the start of the text first.
DecodedChar decode_before(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos - 1]);
    if (byte < 0x80) return {byte, 1};
    // Step back over at most three continuation bytes and check that the character read from
    // there ends exactly at pos.
    std::size_t start = pos - 1;
    // For "é" (C3 A9) with pos 2, start moves from 1 to 0, because A9 is a continuation byte, and
    // decoding there yields 2 bytes, ending exactly at pos.
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    auto d = decode_at(text, start);
    if (start + d.size == pos) return d;
    // In C3 A9 A9 with pos 3, the character read from 0 ends at 2, so the last A9 is a stray and
    // counts as one ill-formed byte.
    return {kReplacementCharacter, 1};
}

bool is_valid_utf8(std::string_view text) {
    // ASCII runs, most of every text, are checked eight bytes at a time.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t ascii = 0;
    for (; ascii + 8 <= text.size(); ascii += 8) {
        std::uint64_t word = 0;
        // memcpy because the text need not be aligned for a 64-bit read. The mask tests the top
        // bit of all eight bytes, so byte order does not matter.
        std::memcpy(&word, text.data() + ascii, sizeof word);
        if ((word & kHighBits) != 0) break;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // Resumes at the word that failed the test. Everything before it is ASCII, so this is a
    // character boundary.
    for (auto i = static_cast<std::int32_t>(ascii); i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A run of ASCII is taken whole: most text is nothing else.
        const std::size_t run = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        out.append(text.substr(run, i - run));
        if (i == text.size()) break;
        auto d = decode_at(text, i);
        // A genuine U+FFFD in the text decodes to the same value as ill-formed bytes; its own
        // three bytes tell them apart. Ill-formed bytes are replaced as a unit, so a cut-off
        // sequence gives one U+FFFD, not one per byte.
        if (d.cp == kReplacementCharacter && text.substr(i, 3) != "\xEF\xBF\xBD") {
            append_utf8(out, kReplacementCharacter);
        } else {
            out.append(text.substr(i, d.size));
        }
        i += d.size;
    }
    return out;
}

// The leading byte carries the length and top bits, each later byte six more bits. U+20AC takes
// the three-byte branch: E0 | 2, 80 | 2, 80 | 2C, giving E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return is_ascii_digit(c);
    // Covers the categories Nd, Nl and No, so ½ and the Roman numeral Ⅳ count as numeric alongside
    // decimal digits.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) !=
           0;
}

// The range test comes first because decode_before reads the byte at pos - 1; the start of the
// text, or a position past its end, gives false.
bool alphanumeric_before(std::string_view text, std::size_t pos) {
    return pos > 0 && pos <= text.size() && is_alphanumeric(decode_before(text, pos).cp);
}

bool alphanumeric_at(std::string_view text, std::size_t pos) {
    return pos < text.size() && is_alphanumeric(decode_at(text, pos).cp);
}

bool is_white_space(char32_t c) {
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_uppercase(char32_t c) {
    if (c < 0x80) return is_ascii_upper(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return is_ascii_lower(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

// Narrower than is_lowercase: u_islower accepts only the category Ll, while the Lowercase property
// also covers symbols such as ⓐ.
bool is_lowercase_letter(char32_t c) {
    if (c < 0x80) return is_ascii_lower(c);
    return u_islower(static_cast<UChar32>(c));
}

namespace {

enum class Mapping { Lower, Upper };

// ICU's UTF-8 case mapping with the root locale gives the full default mappings (ß -> SS,
// final sigma in context) without a round trip through UTF-16.
void append_mapped(std::string& out, std::string_view text, Mapping mapping) {
    // The sink appends to `out`, so text already there is kept; the size is only a hint for
    // growth.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (mapping == Mapping::Lower) {
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    }
    // If ICU reports an error the text goes in unmapped rather than being lost.
    if (U_FAILURE(status)) out.append(text);
}

}  // namespace

// The character is mapped without neighbours, so Σ gives σ even at a word's end. One code point
// may become several: İ turns into i followed by a combining dot.
void append_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(ascii_lower_char(static_cast<char>(cp)));
        return;
    }
    std::string one;
    append_utf8(one, cp);
    append_mapped(out, one, Mapping::Lower);
}

void append_upper(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(ascii_upper_char(static_cast<char>(cp)));
        return;
    }
    std::string one;
    append_utf8(one, cp);
    append_mapped(out, one, Mapping::Upper);
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Non-ASCII text is mapped in one call, not per character, because ICU needs the surrounding
// letters to choose between σ and ς.
std::string to_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    append_mapped(out, text, Mapping::Lower);
    return out;
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) return ascii_upper(text);
    std::string out;
    out.reserve(text.size());
    append_mapped(out, text, Mapping::Upper);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower_char(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper_char(c);
    return out;
}

// Folds A to Z only; other bytes must be identical, so "É" and "é" differ. That folding keeps
// lengths, which is why unequal sizes can be rejected at once.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
    }
    return true;
}

// Only the text is folded, so the needle must already be lower case: an ASCII capital in it can
// never match.
bool starts_with_ascii_ci(std::string_view text, std::size_t pos, std::string_view lower_needle) {
    // pos is tested before the subtraction, which would otherwise wrap around to a huge unsigned
    // number.
    if (pos > text.size() || text.size() - pos < lower_needle.size()) return false;
    for (std::size_t i = 0; i < lower_needle.size(); ++i) {
        if (ascii_lower_char(text[pos + i]) != lower_needle[i]) return false;
    }
    return true;
}

std::size_t find_ascii_ci(std::string_view text, std::string_view lower_needle, std::size_t from) {
    // An empty needle matches right at `from`, as long as that is not past the end.
    if (lower_needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (text.size() < lower_needle.size()) return std::string_view::npos;
    const char first = lower_needle[0];
    for (std::size_t i = from; i + lower_needle.size() <= text.size(); ++i) {
        // Comparing the first byte here spares a call for most positions that cannot match.
        if (ascii_lower_char(text[i]) == first && starts_with_ascii_ci(text, i, lower_needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool contains_ascii_ci(std::string_view text, std::string_view lower_needle) {
    return find_ascii_ci(text, lower_needle) != std::string_view::npos;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view lower_needle) {
    // The size test must come first, or the start position would wrap around for a text shorter
    // than the needle.
    return text.size() >= lower_needle.size() &&
           starts_with_ascii_ci(text, text.size() - lower_needle.size(), lower_needle);
}

namespace {

// With folding on, ς is turned into σ both before and after the mapping, so the two forms of sigma
// compare equal.
void append_match_lower(std::string& out, char32_t cp, bool fold_final_sigma) {
    if (fold_final_sigma && cp == 0x03C2) cp = 0x03C3;
    const std::size_t before = out.size();
    append_lower(out, cp);
    if (fold_final_sigma && out.compare(before, std::string::npos, "\xCF\x82") == 0) {
        out.replace(before, 2, "\xCF\x83");
    }
}

}  // namespace

// Returns how many bytes of `text` from `pos` lower-case to `lowered`, or 0 for no match. The
// count can differ from lowered.size(): İ has 2 bytes but lowers to 3. `lowered` should come from
// lower_each_char with the same flag, since both map characters singly. An empty `lowered` also
// gives 0.
std::size_t lowered_match_length(std::string_view text, std::size_t pos, std::string_view lowered,
                                 bool fold_final_sigma) {
    std::string scratch;
    std::size_t i = pos;
    while (scratch.size() < lowered.size() && i < text.size()) {
        const auto d = decode_at(text, i);
        append_match_lower(scratch, d.cp, fold_final_sigma);
        i += d.size;
        // Stops at the first character that departs from `lowered` or overshoots it. A match must
        // end on a whole character: "i" does not match İ, whose mapping is 3 bytes long.
        if (scratch.size() > lowered.size() || lowered.compare(0, scratch.size(), scratch) != 0) {
            return 0;
        }
    }
    // If the text ran out first, scratch is only a prefix of `lowered` and the result is 0.
    return scratch == lowered ? i - pos : 0;
}

// Unlike to_lower this ignores context: "ΟΔΟΣ" ends in σ here but in ς there. Ill-formed bytes
// come out as U+FFFD, since each character is decoded and written anew.
std::string lower_each_char(std::string_view text, bool fold_final_sigma) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_at(text, i);
        append_match_lower(out, d.cp, fold_final_sigma);
        i += d.size;
    }
    return out;
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto d = decode_at(text, i);
        if (!is_white_space(d.cp)) break;
        i += d.size;
    }
    return text.substr(i);
}

// Works backwards from the end, so only the trimmed characters and the one before them are
// decoded. Text of nothing but white space gives an empty view.
std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        auto d = decode_before(text, end);
        if (!is_white_space(d.cp)) break;
        end -= d.size;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    // npos means that no piece is open. A run of white space therefore closes at most one piece
    // and yields no empty ones: " a  b" gives "a" and "b".
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode_at(text, i);
        if (is_white_space(d.cp)) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.size;
    }
    // A piece that reaches the end of the text has no white space after it to close it.
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trim_to_alphanumeric_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        auto d = decode_before(text, end);
        if (is_alphanumeric(d.cp)) break;
        end -= d.size;
    }
    return text.substr(0, end);
}

// Cuts both ends but leaves the inside alone: "(it's)" becomes "it's". Without any letter or digit
// the result is empty.
std::string_view trim_to_alphanumeric(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto d = decode_at(text, start);
        if (is_alphanumeric(d.cp)) break;
        start += d.size;
    }
    return trim_to_alphanumeric_end(text.substr(start));
}

bool contains_alphanumeric(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode_at(text, i);
        if (is_alphanumeric(d.cp)) return true;
        i += d.size;
    }
    return false;
}

// True for empty text. Ill-formed bytes read as U+FFFD and so fail unless `allowed` contains it.
bool consists_of(std::string_view text, std::u32string_view allowed) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = decode_at(text, i);
        if (allowed.find(d.cp) == std::u32string_view::npos) return false;
        i += d.size;
    }
    return true;
}

// Counts code points, not bytes: "é!" has 3 bytes and gives 2. A cut-off sequence counts as one.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) i += decode_at(text, i).size;
    return n;
}

std::string_view last_chars(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    // Stops at the start of the text, so a count larger than its length returns the whole of it.
    for (std::size_t taken = 0; taken < count && start > 0; ++taken) {
        start -= decode_before(text, start).size;
    }
    return text.substr(start);
}

}  // namespace mt::base::text
