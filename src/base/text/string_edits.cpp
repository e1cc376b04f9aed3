/*
 * Edits byte strings without looking at characters. The two in-place edits first check whether
 * there is anything to change and leave the text alone if not; otherwise they build a new string
 * and move it over the old one.
 */
#include "base/text/string_edits.h"

namespace mt::base::text {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // `copied` marks the end of the last match in the old text, so inserted text is never searched
    // again.
    while (pos != std::string::npos) {
        out.append(text, copied, pos - copied);
        out.append(to);
        copied = pos + from.size();
        pos = text.find(from, copied);
    }
    out.append(text, copied);
    text = std::move(out);
}

void collapse_double_spaces(std::string& text) {
    if (text.find("  ") == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Compares with the last byte written, not the last one read, so three spaces shrink to
        // one in a single pass.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    text = std::move(out);
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace mt::base::text
