#pragma once
// A tolerant pull reader over an XML text already decoded to UTF-8: start tags, end tags and
// text, one at a time. It knows no DTD and no namespaces beyond dropping prefixes, and never
// fails: malformed input only ends the stream early or yields odd tokens. Only the five named
// references and numeric ones are decoded, so no entity can expand or reach outside the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::vocab_import {

struct XmlReader {
    std::string_view text;  // borrowed: the whole document
    std::uint64_t position = 0;
    bool from_cdata = false;  // the last token came from a CDATA section
};

enum class XmlTokenKind { Start, End, Text, EndOfInput };

struct XmlToken {
    XmlTokenKind kind = XmlTokenKind::EndOfInput;
    std::string_view name;        // Start, End: the local name, borrowed from the text
    std::string_view attributes;  // Start: raw text after the name, from its white space on
    bool self_closing = false;    // Start: written with "/>"
    std::string text;             // Text: references decoded (CDATA content as written)
};

// The next token; comments, processing instructions and declarations are skipped. A tag
// without its closing '>' ends the input and leaves the position where it was.
XmlToken next_xml_token(XmlReader& reader);

// The decoded value of the first attribute whose whole or local name equals `wanted`.
std::optional<std::string> parse_xml_attributes(std::string_view attributes, std::string_view wanted);

std::string decode_xml_entities(std::string_view text);

// The part after the last ':'.
std::string_view xml_local_name(std::string_view name);

}  // namespace mt::services::vocab_import
