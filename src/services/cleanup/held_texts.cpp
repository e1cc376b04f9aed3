/*
 * Keeps texts out of reach of the clean-up stages by swapping them for placeholders and putting
 * them back later. hold_text stores a text and returns a placeholder carrying its position in the
 * list; restore_shortcut_placeholders reads that position, copies the entry in and lets
 * smooth_seam adjust what follows. The list must therefore keep its order and entries between the
 * two calls. Outside text has to pass through strip_placeholder_delimiters before the first
 * placeholder goes in, because that call removes the delimiters of genuine placeholders as well.
 */
#include "services/cleanup/held_texts.h"

#include "base/logging.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace mt::services::cleanup {
namespace {

constexpr char kStart = '\x02';
constexpr char kEnd = '\x03';
constexpr char kDigitZero = '\x10';
constexpr std::string_view kHeldTextsLogTarget = "marrowtindle_lib::services::spoken_shortcuts";

bool is_placeholder_digit(char c) { return c >= kDigitZero && c <= kDigitZero + 9; }

// The marks that the text after a held text may not repeat: all four after a line break or a
// sentence end, ":" or ";" after that mark, none otherwise.
std::string_view follow_up_marks(std::string_view entry) {
    if (entry.empty()) return {};
    if (entry.back() == '\n') return ".,;:";
    const auto trimmed = base::text::trim_white_space_end(entry);
    if (trimmed.empty()) return {};
    switch (trimmed.back()) {
        case '.':
        case '!':
        case '?':
            return ".,;:";
        case ':':
            return ":";
        case ';':
            return ";";
        default:
            return {};
    }
}

bool ends_a_sentence(std::string_view entry) {
    if (!entry.empty() && entry.back() == '\n') return true;
    const auto trimmed = base::text::trim_white_space_end(entry);
    return !trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == '!' || trimmed.back() == '?');
}

// Appends the text after a restored entry from `pos`: repeated marks dropped, the capital of
// a new sentence written. Returns where copying goes on.
std::size_t smooth_seam(std::string_view entry, std::string_view text, std::size_t pos, std::string& out) {
    // With the entry "Hello." and the following text " . next", the space and stop are dropped,
    // the space before "next" is kept, and "N" is written. The caller then goes on copying from
    // "ext".
    const auto marks = follow_up_marks(entry);
    if (!marks.empty()) {
        while (true) {
            std::size_t k = pos;
            while (k < text.size() && text[k] == ' ') ++k;
            if (k >= text.size() || marks.find(text[k]) == std::string_view::npos) break;
            // The position moves only past a mark, so spaces that lead to anything else stay in
            // the text.
            pos = k + 1;
        }
    }
    if (!ends_a_sentence(entry)) return pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) out.push_back(text[pos++]);
    // A placeholder that comes next starts with a control character, not a small letter, so it is
    // left for the caller to restore.
    if (pos < text.size()) {
        const auto next = base::text::decode_at(text, pos);
        if (base::text::is_lowercase(next.cp)) {
            base::text::append_upper(out, next.cp);
            pos += next.size;
        }
    }
    return pos;
}

}  // namespace

// Index 12 gives the four bytes 0x02, 0x11, 0x12, 0x03.
std::string make_shortcut_placeholder(std::size_t index) {
    std::string placeholder(1, kStart);
    for (char digit : std::to_string(index)) {
        placeholder.push_back(static_cast<char>(kDigitZero + (digit - '0')));
    }
    placeholder.push_back(kEnd);
    return placeholder;
}

std::string hold_text(HeldTexts& held, std::string text) {
    held.push_back(std::move(text));
    return make_shortcut_placeholder(held.size() - 1);
}

std::string restore_shortcut_placeholders(const HeldTexts& held, std::string_view text) {
    if (held.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kStart) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t j = i + 1;
        std::uint64_t index = 0;
        bool valid = true;
        while (j < text.size() && is_placeholder_digit(text[j])) {
            const auto digit = static_cast<std::uint64_t>(text[j] - kDigitZero);
            // Checked before multiplying, so a long run of digits cannot wrap around to a valid
            // index. The loop still consumes the remaining digits, and they are dropped with the
            // placeholder.
            if (index > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) valid = false;
            if (valid) index = index * 10 + digit;
            ++j;
        }
        const bool closed = j < text.size() && text[j] == kEnd;
        if (closed && j > i + 1 && valid && index < held.size()) {
            const std::string& entry = held[index];
            // The entry goes straight to the output and is not scanned again, so control
            // characters inside it are not taken for placeholders.
            out.append(entry);
            i = smooth_seam(entry, text, j + 1, out);
            continue;
        }
        // The character that ended the digits is kept unless it closed the placeholder: it may
        // start the next one.
        log::warn(kHeldTextsLogTarget, "Spoken shortcuts: unmatched placeholder dropped");
        i = closed ? j + 1 : j;
    }
    return out;
}

std::optional<PlaceholderAt> placeholder_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != kStart) return std::nullopt;
    std::size_t j = pos + 1;
    std::size_t index = 0;
    // At most 18 digits are read, which keeps the index within 64 bits. A longer run ends on
    // another digit instead of the closing mark and gives none.
    while (j < text.size() && is_placeholder_digit(text[j]) && j - pos <= 18) {
        index = index * 10 + static_cast<std::size_t>(text[j] - kDigitZero);
        ++j;
    }
    if (j == pos + 1 || j >= text.size() || text[j] != kEnd) return std::nullopt;
    return PlaceholderAt{index, j + 1 - pos};
}

std::size_t restored_length(const HeldTexts& held, std::string_view text) {
    std::size_t length = text.size();
    for (std::size_t pos = text.find(kStart); pos != std::string_view::npos; pos = text.find(kStart, pos + 1)) {
        const auto placeholder = placeholder_at(text, pos);
        if (!placeholder || placeholder->index >= held.size()) continue;
        // A text of 8 bytes whose 3-byte placeholder stands for 10 bytes gives 8 - 3 + 10 = 15.
        // Subtracting first cannot go below zero, as the placeholder's bytes are part of the
        // length. Changes made by smooth_seam are not counted.
        length = length - placeholder->length + held[placeholder->index].size();
    }
    return length;
}

void strip_placeholder_delimiters(std::string& text) {
    std::erase_if(text, [](char c) { return c == kStart || c == kEnd; });
}

}  // namespace mt::services::cleanup
