#include "services/history/audit_checksum.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace mt::services {
namespace {

// Characters a reader could not see or that would change the glyph before them are written
// as their code point, so two different sources never look alike in the hashed text.
bool needs_code_point_escape(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return c != U' ';
        default:
            return false;
    }
}

void append_code_point(std::string& out, UChar32 c) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, c, error);
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string quote_audit_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;  // a broken byte sequence reads as the replacement character
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (needs_code_point_escape(c)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    append_code_point(out, c);
                }
        }
    }
    out += '"';
    return out;
}

std::string audit_duration_text(std::optional<double> seconds) {
    if (!seconds) return "None";
    const double value = *seconds;
    std::string number;
    if (std::isnan(value)) {
        number = "NaN";
    } else if (std::isinf(value)) {
        number = value < 0 ? "-inf" : "inf";
    } else {
        // Shortest round-trip digits in scientific form ("-1.25e+01"), laid out again below.
        char buffer[64];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
        const auto e_at = scientific.find('e');
        std::string_view mantissa = scientific.substr(0, e_at);
        std::string_view exponent_text = scientific.substr(e_at + 1);
        if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
        int exponent = 0;
        std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                        exponent);
        const bool negative = mantissa.front() == '-';
        if (negative) mantissa.remove_prefix(1);
        std::string digits;
        for (char ch : mantissa) {
            if (ch != '.') digits += ch;
        }
        if (negative) number += '-';
        const double magnitude = std::fabs(value);
        if (magnitude >= 1e16 || (magnitude != 0.0 && magnitude < 1e-4)) {
            number += digits[0];
            if (digits.size() > 1) {
                number += '.';
                number.append(digits, 1);
            }
            number += fmt::format("e{}", exponent);
        } else if (exponent >= 0) {
            const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integer_digits) {
                number += digits;
                number.append(integer_digits - digits.size(), '0');
                number += ".0";
            } else {
                number.append(digits, 0, integer_digits);
                number += '.';
                number.append(digits, integer_digits);
            }
        } else {
            number += "0.";
            number.append(static_cast<std::size_t>(-exponent - 1), '0');
            number += digits;
        }
    }
    return "Some(" + number + ")";
}

std::string audit_checksum_input(std::string_view previous_checksum, const AuditEntry& entry) {
    const std::string word_count = entry.word_count ? fmt::format("{}", *entry.word_count) : "0";
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", previous_checksum, entry.id,
                       entry.event_type, entry.engine, entry.edition,
                       quote_audit_text(entry.audio_source),
                       audit_duration_text(entry.audio_duration_secs), word_count,
                       entry.model_path, entry.network_status, entry.app_version,
                       entry.os_version, entry.created_at);
}

std::string audit_chain_checksum(std::string_view previous_checksum, const AuditEntry& entry) {
    const std::string input = audit_checksum_input(previous_checksum, entry);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &digest_length, EVP_sha256(), nullptr);
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(std::size_t{digest_length} * 2, '0');
    for (unsigned int i = 0; i < digest_length; ++i) {
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace mt::services
