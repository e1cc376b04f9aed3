#include "base/json_text.h"

#include "base/text/unicode_words.h"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace mt::base {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escaped_control(std::string& out, unsigned char c) {
    switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0F];
    }
}

bool needs_escape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

void append_escape(std::string& out, unsigned char c) {
    if (c < 0x20) {
        append_escaped_control(out, c);
    } else {
        out += '\\';
        out += static_cast<char>(c);
    }
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` needs an escape: below 0x20, a quote or a backslash.
// A byte of a multi-byte sequence (0x80 and above) never does.
bool word_needs_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
    return ((below_space | has_zero_byte(word ^ (kOnes * '"')) |
             has_zero_byte(word ^ (kOnes * '\\'))) &
            kHighBits) != 0;
}

// Valid text is copied in runs between the bytes that need an escape, found eight bytes at a
// time: a large reply is written at the speed of a copy, not a byte at a time.
void append_escaped_valid(std::string& out, std::string_view value) {
    std::size_t run = 0;
    std::size_t i = 0;
    const auto escape_at = [&](std::size_t at) {
        const auto c = static_cast<unsigned char>(value[at]);
        if (!needs_escape(c)) return;
        out.append(value.data() + run, at - run);
        append_escape(out, c);
        run = at + 1;
    };
    for (; i + 8 <= value.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, value.data() + i, sizeof word);
        if (!word_needs_escape(word)) continue;
        for (std::size_t at = i; at < i + 8; ++at) escape_at(at);
    }
    for (; i < value.size(); ++i) escape_at(i);
    out.append(value.data() + run, value.size() - run);
}

void append_escaped_repairing(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            if (needs_escape(c)) {
                append_escape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A bad sequence decodes as U+FFFD, which is what gets written in its place.
        const std::size_t start = i;
        if (base::text::next_char(value, i) == U'\uFFFD') {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(value.substr(start, i - start));
        }
    }
}

// Walks the compact form this file writes (no white space, no escapes, valid UTF-8), calling
// `item(view)` for each string; any other text is left to a JSON parser. True when the whole
// text was such a list.
template <class Item>
bool scan_compact_string_list(std::string_view text, Item&& item) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    std::size_t i = 1;
    const std::size_t end = text.size() - 1;
    if (i == end) return true;
    for (;;) {
        if (text[i] != '"') return false;
        const std::size_t start = ++i;
        // Words holding no quote, backslash or control byte are passed over eight bytes at a
        // time; their high bits tell whether the item is all ASCII.
        std::uint64_t high_bits = 0;
        for (std::uint64_t word = 0; i + 8 <= end; i += 8) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (word_needs_escape(word)) break;
            high_bits |= word;
        }
        for (; i < end && text[i] != '"'; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\\' || c < 0x20) return false;
            high_bits |= c;
        }
        if (i == end) return false;
        const std::string_view value = text.substr(start, i - start);
        const bool ascii = (high_bits & kHighBits) == 0;
        if (!ascii && !base::text::is_valid_utf8(value)) return false;
        item(value);
        ++i;
        if (i == end) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
    out += '"';
    if (base::text::is_valid_utf8(value)) {
        append_escaped_valid(out, value);
    } else {
        append_escaped_repairing(out, value);
    }
    out += '"';
}

void append_valid_json_string(std::string& out, std::string_view valid_utf8) {
    out += '"';
    append_escaped_valid(out, valid_utf8);
    out += '"';
}

bool is_compact_string_list(std::string_view text) {
    return scan_compact_string_list(text, [](std::string_view) {});
}

void append_json_string_list(std::string& out, const std::vector<std::string>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, values[i]);
    }
    out += ']';
}

void append_stored_string_list(std::string& out, std::string_view stored) {
    if (is_compact_string_list(stored)) {
        out.append(stored);
    } else {
        append_json_string_list(out, parse_string_list_or_empty(stored));
    }
}

std::string string_list_json(const std::vector<std::string>& values) {
    std::string out;
    append_json_string_list(out, values);
    return out;
}

std::optional<std::vector<std::string>> parse_string_list(std::string_view text) {
    std::vector<std::string> list;
    if (scan_compact_string_list(text, [&](std::string_view item) { list.emplace_back(item); })) {
        return list;
    }
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return std::nullopt;
    list.clear();
    list.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::vector<std::string> parse_string_list_or_empty(std::string_view text) {
    auto list = parse_string_list(text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

}  // namespace mt::base
