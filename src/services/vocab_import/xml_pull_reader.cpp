/*
 * Splits XML text into start, end and text tokens, one per call, with the reader's position as the
 * only state carried between calls. Names and attributes are views into the caller's text, which
 * must outlive the tokens, while text content is copied with its references decoded. Attributes
 * stay raw until a caller asks for one by name. Each call either moves forward or reports the end
 * of input, so a loop that runs until then terminates.
 */
#include "services/vocab_import/xml_pull_reader.h"

#include "base/text/unicode.h"

#include <charconv>
#include <cstddef>

namespace mt::services::vocab_import {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// A reference has at most this many bytes between '&' and ';'.
constexpr std::size_t kLongestReference = 9;

// The first white space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view s, std::size_t from = 0) {
    // Steps by decoded character, so a byte in the middle of a multi-byte character is not tested
    // on its own.
    for (std::size_t i = from; i < s.size();) {
        const auto c = base::text::decode_at(s, i);
        if (base::text::is_white_space(c.cp)) return i;
        i += c.size;
    }
    return npos;
}

std::size_t skip_white_space(std::string_view s, std::size_t from) {
    while (from < s.size()) {
        const auto c = base::text::decode_at(s, from);
        if (!base::text::is_white_space(c.cp)) break;
        from += c.size;
    }
    return from;
}

// The character a reference body names (between '&' and ';'), or none.
std::optional<char32_t> reference_value(std::string_view body) {
    if (body == "lt") return U'<';
    if (body == "gt") return U'>';
    if (body == "amp") return U'&';
    if (body == "quot") return U'"';
    if (body == "apos") return U'\'';
    // The minimum of two bytes guarantees that digits[0] below exists.
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    std::string_view digits = body.substr(1);
    int base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    // The '+' is dropped by hand because std::from_chars rejects it. The emptiness test that
    // follows catches bodies such as "#x".
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form, so
    // such references stay in the text as written.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return char32_t(value);
}

// When the closing mark is missing, the rest of the text counts as skipped, and the next step then
// reports the end of input.
std::size_t skip_past(std::string_view s, std::size_t from, std::string_view closing) {
    const std::size_t at = s.find(closing, from);
    return at == npos ? s.size() : at + closing.size();
}

}  // namespace

std::string_view xml_local_name(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == npos ? name : name.substr(colon + 1);
}

// Decodes in a single pass and does not look at its own output again: "&amp;lt;" gives "&lt;", not
// "<".
std::string decode_xml_entities(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        const std::size_t amp = input.find('&', i);
        if (amp == npos) {
            out.append(input.substr(i));
            break;
        }
        out.append(input.substr(i, amp - i));
        const std::size_t semicolon = input.find(';', amp + 1);
        // The length limit keeps a stray '&' from pairing with a distant ';'. The longest code
        // point forms, "#1114111" and "#x10FFFF", take 8 bytes and fit.
        if (semicolon != npos && semicolon - amp - 1 <= kLongestReference) {
            if (auto value = reference_value(input.substr(amp + 1, semicolon - amp - 1))) {
                base::text::append_utf8(out, *value);
                i = semicolon + 1;
                continue;
            }
        }
        // Keeps the '&' and resumes right behind it, not behind the ';'. In "a & b &lt; c" the
        // first '&' is tried with the body " b &lt" and kept, and the real reference is still
        // decoded afterwards.
        out.push_back('&');
        i = amp + 1;
    }
    return out;
}

XmlToken next_xml_token(XmlReader& reader) {
    reader.from_cdata = false;
    const std::string_view s = reader.text;
    while (true) {
        std::size_t pos = reader.position;
        if (pos >= s.size()) return {};
        if (s[pos] != '<') {
            std::size_t lt = s.find('<', pos);
            if (lt == npos) lt = s.size();
            reader.position = lt;
            XmlToken token{.kind = XmlTokenKind::Text};
            token.text = decode_xml_entities(s.substr(pos, lt - pos));
            return token;
        }
        const std::string_view rest = s.substr(pos);
        // CDATA and comments must be tested before the general "<!" case, which would otherwise
        // skip CDATA text and end a comment at its first '>'.
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t start = pos + 9;
            const std::size_t close = s.find("]]>", start);
            const std::size_t end = close == npos ? s.size() : close;
            reader.position = close == npos ? s.size() : close + 3;
            reader.from_cdata = true;
            XmlToken token{.kind = XmlTokenKind::Text};
            token.text = std::string(s.substr(start, end - start));
            return token;
        }
        if (rest.starts_with("<!--")) {
            reader.position = skip_past(s, pos + 4, "-->");
            continue;
        }
        if (rest.starts_with("<?")) {
            reader.position = skip_past(s, pos + 2, "?>");
            continue;
        }
        if (rest.starts_with("<!")) {
            // A '[' before the first '>' opens an internal subset, which may hold '>' itself.
            const std::size_t gt = s.find('>', pos);
            const std::size_t head_end = gt == npos ? s.size() : gt;
            if (s.substr(pos, head_end - pos).find('[') != npos) {
                // In <!DOCTYPE a [<!ENTITY b "c">]> the first '>' ends only the inner declaration;
                // stopping there would leak "]>" as text.
                reader.position = skip_past(s, pos, "]>");
            } else {
                reader.position = gt == npos ? s.size() : gt + 1;
            }
            continue;
        }
        char quote = 0;
        std::size_t end = npos;
        for (std::size_t i = pos + 1; i < s.size(); ++i) {
            const char c = s[i];
            // A '>' inside a quoted attribute value does not end the tag, as in <a t="x>y">.
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                end = i;
                break;
            }
        }
        // The position has not moved, so further calls report the end of input again.
        if (end == npos) return {};
        reader.position = end + 1;
        std::string_view inner = s.substr(pos + 1, end - pos - 1);
        if (inner.starts_with('/')) {
            return {.kind = XmlTokenKind::End,
                    .name = xml_local_name(base::text::trim_white_space(inner.substr(1)))};
        }
        XmlToken token{.kind = XmlTokenKind::Start};
        // No end token follows a self-closing tag, so callers must check this flag before waiting
        // for one. The slash is then removed so that it does not become part of the name or
        // attributes.
        token.self_closing = inner.ends_with('/');
        while (inner.ends_with('/')) inner.remove_suffix(1);
        const std::size_t space = find_white_space(inner);
        token.name = xml_local_name(inner.substr(0, space));
        if (space != npos) token.attributes = inner.substr(space);
        return token;
    }
}

// Walks the name="value" pairs from the left. With wanted "id", sheetId="1" r:id="rId3" passes
// over the first pair and returns "rId3" through the local name. A malformed pair ends the search
// with none, even if good pairs follow.
std::optional<std::string> parse_xml_attributes(std::string_view attributes, std::string_view wanted) {
    std::size_t i = 0;
    while (true) {
        i = skip_white_space(attributes, i);
        if (i >= attributes.size()) return std::nullopt;
        const std::size_t equals = attributes.find('=', i);
        if (equals == npos) return std::nullopt;
        const std::string_view name =
            base::text::trim_white_space(attributes.substr(i, equals - i));
        i = skip_white_space(attributes, equals + 1);
        if (i >= attributes.size()) return std::nullopt;
        const char quote = attributes[i];
        if (quote != '"' && quote != '\'') return std::nullopt;
        // Only the same kind of quote closes the value. References are decoded after the end is
        // found, so an encoded quote cannot cut the value short.
        const std::size_t close = attributes.find(quote, i + 1);
        if (close == npos) return std::nullopt;
        if (name == wanted || xml_local_name(name) == wanted) {
            return decode_xml_entities(attributes.substr(i + 1, close - i - 1));
        }
        i = close + 1;
    }
}

}  // namespace mt::services::vocab_import
