/*
 * Cuts one line of a word list into views of the caller's text without copying, so each result is
 * valid only as long as that text.
 */
#include "services/vocab_import/line_splitters.h"

#include "base/text/unicode.h"

namespace mt::services::vocab_import {
namespace {

constexpr bool is_ascii_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_at_equals(std::string_view line) {
    if (line.size() <= 1) return std::nullopt;
    // An '=' with no space on either side is passed over and the scan goes on: "a=b = c" splits at
    // its second '=', into "a=b " and " c".
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '=') continue;
        const bool before = i > 0 && is_ascii_space(line[i - 1]);
        const bool after = i + 1 < line.size() && is_ascii_space(line[i + 1]);
        if (before || after) return std::pair{line.substr(0, i), line.substr(i + 1)};
    }
    return std::nullopt;
}

std::vector<std::string_view> split_alternatives(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the final
    // piece like a separator: "a, b;;c" gives a, b and c.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ';' && text[i] != '|') continue;
        const std::string_view piece = base::text::trim_white_space(text.substr(start, i - start));
        if (!piece.empty()) pieces.push_back(piece);
        start = i + 1;
    }
    return pieces;
}

WrittenSpoken split_at_backslash(std::string_view line) {
    // A double backslash wins even when a single one stands before it. A backslash at the end of
    // the line gives a spoken part that is present but empty.
    if (const std::size_t pair = line.find("\\\\"); pair != std::string_view::npos) {
        return {line.substr(0, pair), line.substr(pair + 2)};
    }
    if (const std::size_t single = line.find('\\'); single != std::string_view::npos) {
        return {line.substr(0, single), line.substr(single + 1)};
    }
    return {line, std::nullopt};
}

}  // namespace mt::services::vocab_import
