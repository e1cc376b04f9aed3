#include "base/strict_json.h"

#include "base/text/utf8_text.h"

#include <fmt/format.h>

namespace mt::base {

namespace {

// Long keys are cut in the message: it names the key, it need not repeat it.
constexpr std::size_t kMaxQuotedKeyBytes = 64;
constexpr std::string_view kEndOfInput = "unexpected end of input";
constexpr std::string_view kNulByte = "unexpected NUL byte";

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TextPosition text_position(std::string_view text, std::size_t offset) noexcept {
    if (offset > text.size()) offset = text.size() + 1;
    TextPosition position;
    std::size_t line_start = 0;
    const std::size_t last = offset == 0 ? 0 : offset - 1;
    for (std::size_t i = 0; i < last; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    // Characters, not bytes: a continuation byte of UTF-8 adds nothing.
    for (std::size_t i = line_start; i < offset && i < text.size(); ++i) {
        if (!is_continuation_byte(text[i])) ++position.column;
    }
    // The reader stopped past the last byte.
    if (offset > text.size()) ++position.column;
    return position;
}

std::string describe_strict_json_error(std::string_view text, const StrictJsonError& error) {
    switch (error.fault) {
        case StrictJsonFault::DuplicateKey: {
            const std::string_view key = base::truncate_bytes(error.detail, kMaxQuotedKeyBytes);
            return fmt::format("Invalid JSON: the key \"{}{}\" appears twice in one object.", key,
                               key.size() < error.detail.size() ? "…" : "");
        }
        case StrictJsonFault::TooDeep:
            return fmt::format(
                "Invalid JSON: values nested deeper than {} levels are not accepted.",
                kMaxJsonDepth);
        case StrictJsonFault::TooManyValues:
            return fmt::format("Invalid JSON: more than {} values are not accepted.",
                               kMaxJsonValues);
        case StrictJsonFault::Syntax:
            break;
    }
    const TextPosition at = text_position(text, error.offset);
    return fmt::format("Invalid JSON at line {}, column {}: {}.", at.line, at.column, error.detail);
}

namespace strict_json_detail {

std::string parse_error_reason(const std::string& what, const std::string& last_read) {
    // "[json.exception.parse_error.101] parse error at line 1, column 7: <reason>"
    std::string reason = what;
    if (const auto prefix_end = reason.find(": "); prefix_end != std::string::npos) {
        reason.erase(0, prefix_end + 2);
    }
    const std::string quoted = "; last read: '" + last_read + "'";
    if (const auto found = reason.find(quoted); found != std::string::npos) {
        reason.erase(found, quoted.size());
    }
    return reason;
}

void name_nul_byte(std::string_view text, StrictJsonError& error) {
    if (error.fault != StrictJsonFault::Syntax || error.offset == 0 || error.offset > text.size() ||
        text[error.offset - 1] != '\0') {
        return;
    }
    if (const auto found = error.detail.find(kEndOfInput); found != std::string::npos) {
        error.detail.replace(found, kEndOfInput.size(), kNulByte);
    }
}

bool ObjectKeys::insert(const std::string& key) {
    if (many_.empty()) {
        for (const auto& seen : few_) {
            if (seen == key) return false;
        }
        if (few_.size() < kLinearKeys) {
            few_.push_back(key);
            return true;
        }
        many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(key).second;
}

}  // namespace strict_json_detail

}  // namespace mt::base
