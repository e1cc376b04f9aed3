#include "services/engines/engine_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mt::services::engine_text {
namespace {

// Decodes the character at `i`, moving `i` past it; invalid bytes give a negative value.
UChar32 next_char(std::string_view text, std::size_t& i) {
    UChar32 c;
    int32_t offset = static_cast<int32_t>(i);
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(offset);
    return c;
}

UChar32 previous_char(std::string_view text, std::size_t& end) {
    UChar32 c;
    int32_t offset = static_cast<int32_t>(end);
    U8_PREV(text.data(), 0, offset, c);
    end = static_cast<std::size_t>(offset);
    return c;
}

bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_alphanumeric(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        const UChar32 c = next_char(bytes, i);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(start, i - start));
        }
    }
    return out;
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t before = end;
        if (!is_space(previous_char(text, before))) break;
        end = before;
    }
    return text.substr(0, end);
}

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t after = start;
        if (!is_space(next_char(text, after))) break;
        start = after;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t i = 0, word_start = std::string_view::npos;
    while (i < text.size()) {
        const std::size_t here = i;
        const bool space = is_space(next_char(text, i));
        if (space && word_start != std::string_view::npos) {
            found.push_back(text.substr(word_start, here - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = here;
        }
    }
    if (word_start != std::string_view::npos) found.push_back(text.substr(word_start));
    return found;
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string lower(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_char(text, i);
    return count;
}

std::string_view tail_chars(std::string_view text, std::size_t n) {
    std::size_t start = text.size();
    for (std::size_t taken = 0; taken < n && start > 0; ++taken) previous_char(text, start);
    return text.substr(start);
}

std::string_view head_chars(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < n && end < text.size(); ++taken) next_char(text, end);
    return text.substr(0, end);
}

std::string alphanumeric_key(std::string_view word) {
    std::string kept;
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t start = i;
        if (is_alphanumeric(next_char(word, i))) kept.append(word.substr(start, i - start));
    }
    return lower(kept);
}

std::string_view trim_to_alphanumeric(std::string_view word) {
    std::size_t start = 0;
    while (start < word.size()) {
        std::size_t after = start;
        if (is_alphanumeric(next_char(word, after))) break;
        start = after;
    }
    std::size_t end = word.size();
    while (end > start) {
        std::size_t before = end;
        if (is_alphanumeric(previous_char(word, before))) break;
        end = before;
    }
    return word.substr(start, end - start);
}

bool ends_with_sentence_end(std::string_view word) {
    return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?');
}

bool starts_with_lowercase_letter(std::string_view word) {
    std::size_t i = 0;
    const UChar32 first = word.empty() ? -1 : next_char(word, i);
    return first >= 0 && u_islower(first);
}

}  // namespace mt::services::engine_text
