/*
 * Turns an audit entry into the text that is hashed, and the hash into hexadecimal digits.
 * audit_chain_checksum gets the joined text from audit_checksum_input, which quotes the audio
 * source, spells out the duration and puts the other texts in unchanged. Nothing here keeps state,
 * so appending and verifying get the same digest from the same values.
 */
#include "services/history/audit_checksum.h"

#include "base/float_text.h"

#include <array>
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
    // Tested before the category, because combining marks belong to categories that the switch
    // below would let through.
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
    // The macro checks neither the room in the buffer nor the code point. Four bytes hold the
    // longest UTF-8 sequence, and the caller passes only decoded code points or U+FFFD.
    U8_APPEND_UNSAFE(buffer, length, c);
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
        // Moves i past the sequence it read and gives a negative value for a malformed one.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;  // a broken byte sequence reads as the replacement character
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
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
    return "Some(" + base::shortest_float_text(*seconds) + ")";
}

std::string audit_checksum_input(std::string_view previous_checksum, const AuditEntry& entry) {
    // An absent count is hashed as 0. It is read back from the table as absent, so the check
    // arrives at the same text.
    const std::string word_count = entry.word_count ? fmt::format("{}", *entry.word_count) : "0";
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", previous_checksum, entry.id,
                       entry.event_type, entry.engine, entry.edition,
                       quote_audit_text(entry.audio_source),
                       audit_duration_text(entry.audio_duration_secs), word_count, entry.model_path,
                       entry.network_status, entry.app_version, entry.os_version, entry.created_at);
}

std::string audit_chain_checksum(std::string_view previous_checksum, const AuditEntry& entry) {
    const std::string input = audit_checksum_input(previous_checksum, entry);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &digest_length, EVP_sha256(), nullptr);
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex(std::size_t{digest_length} * 2, '0');
    for (unsigned int i = 0; i < digest_length; ++i) {
        // The high half of the byte comes first: 0xA7 gives index 10, "a", and then index 7, "7".
        // The 32 bytes of SHA-256 fill 64 digits.
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace mt::services
