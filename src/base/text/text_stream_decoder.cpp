/*
 * Decides an encoding from the first bytes of a file and decodes the file in pieces of any size.
 * Each piece is joined to the few bytes held back from the one before, cut at the last complete
 * character, converted, and its tail held back again. Utf8Check applies the same cut to validate a
 * file in pieces. The calls must follow the file: choose the encoding, pass the pieces in order to
 * one decoder, then finish it once to release the tail.
 */
#include "base/text/text_stream_decoder.h"

#include "base/text/text_encoding.h"
#include "base/text/unicode.h"

#include <algorithm>
#include <optional>

namespace mt::base::text {
namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view mark) {
    return bytes.size() >= mark.size() && bytes.substr(0, mark.size()) == mark;
}

// Text in UTF-16 has a zero byte beside nearly every ASCII character, on one side only.
std::optional<TextEncoding> utf16_by_zero_bytes(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const std::size_t n = std::min(bytes.size(), kEncodingSampleBytes);
    std::size_t odd = 0;
    std::size_t even = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\0') ++(i % 2 == 0 ? even : odd);
    }
    const std::size_t half = n / 2;
    // Zero bytes must fill at least 40 percent of one side and under 10 percent of the other.
    // "abcd" in little-endian order has n = 8, half = 4, odd = 4, even = 0: 40 >= 16 and 0 < 4
    // hold.
    if (10 * odd >= 4 * half && 10 * even < half) return TextEncoding::Utf16LittleEndian;
    if (10 * odd < half && 10 * even >= 4 * half) return TextEncoding::Utf16BigEndian;
    return std::nullopt;
}

// Marks are tried before zero bytes are counted, so a mark wins. Text recognised by its zero bytes
// has no mark to skip.
std::optional<EncodingChoice> choice_by_marks(std::string_view head) {
    if (starts_with_bytes(head, "\xEF\xBB\xBF")) {
        return EncodingChoice{TextEncoding::Utf8, 3, true, kEncodingUtf8};
    }
    if (starts_with_bytes(head, "\xFF\xFE")) {
        return EncodingChoice{TextEncoding::Utf16LittleEndian, 2, false, kEncodingUtf16};
    }
    if (starts_with_bytes(head, "\xFE\xFF")) {
        return EncodingChoice{TextEncoding::Utf16BigEndian, 2, false, kEncodingUtf16};
    }
    if (const auto utf16 = utf16_by_zero_bytes(head)) {
        return EncodingChoice{*utf16, 0, false, kEncodingUtf16};
    }
    return std::nullopt;
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next piece completes.
std::size_t cut_sequence_bytes(std::string_view bytes) {
    const std::size_t look = std::min<std::size_t>(bytes.size(), 3);
    // Three bytes back are enough, since a cut sequence lacks at least one of at most four. For a
    // tail E2 82, 82 is passed over, E2 announces 3 bytes with 2 present, and 2 is returned; with
    // AC added it is complete and gives 0.
    for (std::size_t back = 1; back <= look; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // Reached for empty input or three continuation bytes in a row, which end a full four-byte
    // character or are ill-formed; waiting would help neither.
    return 0;
}

// The unit count of `bytes` that decodes now: a final odd byte, and a final high surrogate whose
// partner may be in the next piece, wait.
std::size_t complete_utf16_bytes(std::string_view bytes, bool little_endian) {
    std::size_t usable = bytes.size() - bytes.size() % 2;
    if (usable >= 2) {
        const auto a = static_cast<unsigned char>(bytes[usable - 2]);
        const auto b = static_cast<unsigned char>(bytes[usable - 1]);
        const unsigned unit = little_endian ? (a | (b << 8)) : ((a << 8) | b);
        // The high surrogate goes back together with any odd byte after it, so up to three bytes
        // can wait.
        if (unit >= 0xD800 && unit <= 0xDBFF) usable -= 2;
    }
    return usable;
}

}  // namespace

bool choice_needs_utf8_check(std::string_view head) { return !choice_by_marks(head); }

EncodingChoice choose_text_encoding(std::string_view head, bool valid_utf8) {
    if (auto marked = choice_by_marks(head)) return *marked;
    if (valid_utf8) return {TextEncoding::Utf8, 0, false, kEncodingUtf8};
    // The last resort, as Windows-1252 gives some character for any byte.
    return {TextEncoding::WindowsLatin, 0, false, kEncodingWindowsLatin};
}

void Utf8Check::add(std::string_view bytes) {
    // One ill-formed sequence settles the answer, so later pieces are not looked at.
    if (!valid_) return;
    std::string joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        joined.append(bytes);
        // `bytes` now views `joined`, which is declared outside the block so that it lives until
        // the tail has been copied.
        bytes = joined;
    }
    const std::size_t cut = cut_sequence_bytes(bytes);
    valid_ = is_valid_utf8(bytes.substr(0, bytes.size() - cut));
    pending_.assign(bytes.substr(bytes.size() - cut));
}

// A sequence still waiting counts as invalid, so the answer is meaningful only after the last
// piece.
bool Utf8Check::valid() { return valid_ && pending_.empty(); }

void TextStreamDecoder::decode_complete(std::string_view bytes, std::string& out) const {
    switch (choice_.encoding) {
        case TextEncoding::Utf8:
            if (choice_.repair) {
                out += to_valid_utf8(bytes);
            } else {
                // Unrepaired UTF-8 is chosen only when the caller reported the whole file valid,
                // so the bytes are copied unchecked.
                out.append(bytes);
            }
            return;
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian:
            out += decode_utf16_text(bytes, choice_.encoding == TextEncoding::Utf16LittleEndian);
            return;
        case TextEncoding::WindowsLatin:
            append_windows_1252(bytes, out);
            return;
    }
}

void TextStreamDecoder::decode(std::string_view bytes, std::string& out) {
    if (skip_ > 0) {
        // The mark itself may be split: with pieces of 1 and 2 bytes, a 3-byte mark takes skip_
        // from 3 to 2 to 0.
        const std::size_t skipped = std::min(skip_, bytes.size());
        bytes.remove_prefix(skipped);
        skip_ -= skipped;
    }
    std::string joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        pending_.clear();
        joined.append(bytes);
        bytes = joined;
    }
    std::size_t now = bytes.size();
    // Windows-1252 has one byte per character, so nothing is ever held back for it.
    if (choice_.encoding == TextEncoding::Utf8) {
        now -= cut_sequence_bytes(bytes);
    } else if (choice_.encoding != TextEncoding::WindowsLatin) {
        now = complete_utf16_bytes(bytes, choice_.encoding == TextEncoding::Utf16LittleEndian);
    }
    decode_complete(bytes.substr(0, now), out);
    pending_.assign(bytes.substr(now));
}

void TextStreamDecoder::finish(std::string& out) {
    // No more bytes will come, so the tail is decoded as it stands: a lone high surrogate or,
    // under repair, a cut UTF-8 sequence becomes U+FFFD, and an odd UTF-16 byte is dropped.
    decode_complete(pending_, out);
    pending_.clear();
}

}  // namespace mt::base::text
