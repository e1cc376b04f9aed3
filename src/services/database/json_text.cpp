/*
 * Writes strings and lists of strings as JSON by appending to a caller's buffer, and reads a JSON
 * array of strings back through nlohmann::json. The writer escapes by hand and repairs malformed
 * UTF-8 as it goes, so the list functions can pass on stored text unchecked. Reading is strict:
 * one item that is not a string rejects the whole list.
 */
#include "services/database/json_text.h"

#include "services/database/unicode_text.h"

#include <nlohmann/json.hpp>

namespace mt::services {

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

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
    out += '"';
    // One check of the whole value lets valid text be copied byte by byte. Only a value with a bad
    // sequence somewhere pays for decoding its non-ASCII characters below.
    const bool valid = is_valid_utf8(value);
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            append_escaped_control(out, c);
            ++i;
        } else if (c < 0x80 || valid) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // A bad sequence decodes as U+FFFD, which is what gets written in its place.
            const std::size_t start = i;
            // next_char moves i past what it decoded, so start has to be saved first. A genuine
            // U+FFFD in the input also lands here and comes out unchanged.
            if (next_char(value, i) == U'\uFFFD') {
                out += "\xEF\xBF\xBD";
            } else {
                out.append(value.substr(start, i - start));
            }
        }
    }
    out += '"';
}

void append_json_string_list(std::string& out, const std::vector<std::string>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, values[i]);
    }
    out += ']';
}

std::string string_list_json(const std::vector<std::string>& values) {
    std::string out;
    append_json_string_list(out, values);
    return out;
}

std::optional<std::vector<std::string>> parse_string_list(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value. That is not an array, so the
    // next check covers it too.
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// For callers that need not tell unreadable text from an empty list: both come back empty.
std::vector<std::string> parse_string_list_or_empty(std::string_view text) {
    auto list = parse_string_list(text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

}  // namespace mt::services
