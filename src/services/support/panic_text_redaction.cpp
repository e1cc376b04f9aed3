/*
 * Shortens a panic message to one line without the run-time values it may quote. Lines are joined
 * first, because sliced or quoted text can run over several lines; then the sliced text is cut
 * off, quoted text is replaced, and the length is limited last.
 */
#include "services/support/panic_text_redaction.h"

#include "base/text/utf8_text.h"
#include "base/text/unicode.h"

namespace mt::services {

namespace {

constexpr std::string_view kCharBoundary = "char boundary";
constexpr std::string_view kSliceMarker = " of `";
constexpr std::string_view kSliceRemoved = " of [text removed]";
constexpr std::string_view kQuoteRemoved = "[removed]\"";

// A failed equality assertion prints the compared values on lines of their own.
bool is_assertion_value_line(std::string_view line) {
    // Leading white space is ignored because these lines may be indented.
    const std::string_view text = base::text::trim_white_space_start(line);
    return text.starts_with("left:") || text.starts_with("right:");
}

std::string join_kept_lines(std::string_view text) {
    std::string joined;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Only a carriage return that belongs to a line break is removed. "a\r\nleft: 1\nb"
        // becomes "a b".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (is_assertion_value_line(line)) continue;
        // A flag rather than a test for empty output, so a kept empty first line still gets its
        // space.
        if (!first) joined += ' ';
        joined += line;
        first = false;
    }
    return joined;
}

void cut_sliced_text(std::string& line) {
    const auto boundary = line.find(kCharBoundary);
    if (boundary == std::string::npos) return;
    // Searched only after the boundary phrase, so other messages containing this marker stay
    // whole. Everything from the marker on is dropped, not just up to the next back quote, since
    // the sliced text may contain back quotes itself.
    const auto marker = line.find(kSliceMarker, boundary);
    if (marker == std::string::npos) return;
    line.resize(marker);
    line += kSliceRemoved;
}

std::string remove_quoted_text(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    bool in_quote = false;
    bool escape = false;
    // Quotes and backslashes are ASCII and never occur inside a multi-byte sequence, so a
    // byte walk drops exactly the characters a character walk would.
    for (const char c : line) {
        if (!in_quote) {
            out += c;
            // The opening quote is kept and the replacement brings the closing one, so "abc" in
            // quotes becomes "[removed]" in quotes.
            if (c == '"') in_quote = true;
        } else if (escape) {
            escape = false;
        } else if (c == '"') {
            out += kQuoteRemoved;
            in_quote = false;
        } else if (c == '\\') {
            // The character after a backslash is skipped unseen, so an escaped quote does not end
            // the quoted text early.
            escape = true;
        }
    }
    // An unclosed quote hides everything up to the end and is closed here.
    if (in_quote) out += kQuoteRemoved;
    return out;
}

}  // namespace

std::string redact_panic_text(std::string_view text) {
    std::string line = join_kept_lines(text);
    cut_sliced_text(line);
    std::string redacted = remove_quoted_text(line);
    // The limit comes last because a replacement can be longer than what it replaces: an empty
    // pair of quotes grows by nine characters.
    redacted.resize(base::truncate_chars(redacted, kRedactedPanicTextMaxChars).size());
    return redacted;
}

}  // namespace mt::services
