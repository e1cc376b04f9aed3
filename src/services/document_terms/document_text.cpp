#include "services/document_terms/document_text.h"

#include "services/document_terms/page_text.h"
#include "base/text/text_encoding.h"
#include "base/text/unicode.h"
#include "services/vocab_import/zip_entry_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

namespace mt::services::document_terms {
namespace {

constexpr std::size_t kReferenceReach = 10;  // the semicolon stands at most this far away

bool starts_with_bytes(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

// A character reference's number ("#65", "#x2A", "#+67"), when it names a scalar value.
std::optional<char32_t> numeric_reference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    int base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<char> named_reference(std::string_view name) {
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    return std::nullopt;
}

void append_decoded(std::string& out, std::string_view stretch) {
    std::size_t pos = 0;
    while (pos < stretch.size()) {
        const auto amp = stretch.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(stretch.substr(pos));
            return;
        }
        out.append(stretch.substr(pos, amp - pos));
        const auto semi = stretch.substr(amp, kReferenceReach + 1).find(';');
        if (semi == std::string_view::npos) {
            out.push_back('&');
            pos = amp + 1;
            continue;
        }
        const auto name = stretch.substr(amp + 1, semi - 1);
        if (const auto named = named_reference(name)) {
            out.push_back(*named);
        } else if (const auto number = numeric_reference(name)) {
            base::text::append_utf8(out, *number);
        }
        pos = amp + semi + 1;
    }
}

struct Tag {
    std::string_view name;
    bool end = false;
    bool self_closing = false;
};

Tag read_tag(std::string_view body) {
    Tag tag;
    tag.end = body.starts_with('/');
    tag.self_closing = body.ends_with('/');
    std::size_t start = 0;
    while (start < body.size() && body[start] == '/') ++start;
    std::size_t stop = start;
    while (stop < body.size()) {
        if (body[stop] == '/') break;
        const auto ch = base::text::decode_at(body, stop);
        if (base::text::is_white_space(ch.cp)) break;
        stop += ch.size;
    }
    tag.name = body.substr(start, stop - start);
    return tag;
}

}  // namespace

std::string decode_plain_text(std::string_view bytes) {
    if (bytes.size() >= 2 && starts_with_bytes(bytes, "\xFF\xFE")) {
        return base::text::decode_utf16_text(bytes.substr(2), true);
    }
    if (bytes.size() >= 2 && starts_with_bytes(bytes, "\xFE\xFF")) {
        return base::text::decode_utf16_text(bytes.substr(2), false);
    }
    if (bytes.size() >= 3 && starts_with_bytes(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return base::text::to_valid_utf8(bytes);
}

std::expected<std::string, std::string> read_docx_text(std::string_view bytes) {
    auto part = vocab_import::zip_read_entry(bytes, "word/document.xml", kDocumentPartLimit + 1);
    if (!part) return std::unexpected(std::string(part.error()));
    // Past the limit (a ZIP bomb, or a document of over 64 MB of markup): say so, rather than
    // read a cut part.
    if (part->size() > kDocumentPartLimit) return std::unexpected(std::string(kDocumentTooLarge));
    const std::string xml = base::text::to_valid_utf8(*part);
    std::string out;
    bool in_text = false;
    std::size_t pos = 0;
    while (true) {
        const auto open = xml.find('<', pos);
        if (open == std::string::npos) break;
        if (in_text) append_decoded(out, std::string_view(xml).substr(pos, open - pos));
        const auto close = xml.find('>', open + 1);
        if (close == std::string::npos) break;
        const Tag tag = read_tag(std::string_view(xml).substr(open + 1, close - open - 1));
        if (tag.name == "w:t") {
            in_text = !tag.end && !tag.self_closing;
        } else if (tag.name == "w:tab" || tag.name == "w:br" || tag.name == "w:cr") {
            out.push_back(' ');
        } else if (tag.name == "w:p" && tag.end) {
            out.push_back('\n');
        }
        pos = close + 1;
        if (out.size() > kTextLimitBytes) break;
    }
    return out;
}

std::string read_failure_message(std::string_view failure) {
    return fmt::format("could not be read ({})", failure);
}

}  // namespace mt::services::document_terms
