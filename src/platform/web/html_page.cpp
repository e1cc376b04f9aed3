/*
 * Edits a page and its policy header as plain text: swaps placeholders, places scripts in the head
 * and adds sources to a directive. Nothing here parses HTML, so tags are found by their literal,
 * lower-case spelling.
 */
#include "platform/web/html_page.h"

#include <cctype>

namespace mt::platform::web {

bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool replaced = false;
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty, as an empty text is found at every position.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
    return replaced;
}

void insert_at_head(std::string& html, std::string_view insert) {
    if (insert.empty()) return;
    // After the character-set declaration, which must stay within the page's first bytes.
    if (auto meta = html.find("<meta charset"); meta != std::string::npos) {
        if (auto close = html.find('>', meta); close != std::string::npos) {
            html.insert(close + 1, insert);
            return;
        }
    }
    for (auto at = html.find("<head"); at != std::string::npos; at = html.find("<head", at + 1)) {
        // "<header" is not the head.
        char after = at + 5 < html.size() ? html[at + 5] : '\0';
        // White space lets a head tag with attributes through; a tag cut off at the end of the
        // text is passed over.
        if (after != '>' && !std::isspace(static_cast<unsigned char>(after))) continue;
        auto close = html.find('>', at);
        if (close == std::string::npos) break;
        html.insert(close + 1, insert);
        return;
    }
    html.insert(0, insert);
}

std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources) {
    std::string out;
    bool found = false;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto part = policy.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) {
            std::string piece(part);
            // A directive without sources has no space; find then gives npos and the whole part is
            // the name.
            auto name = part.substr(0, part.find(' '));
            if (name == directive) {
                found = true;
                // Adding 'nonce-a' to script-src turns "default-src 'none'; script-src 'self'"
                // into "default-src 'none'; script-src 'self' 'nonce-a'".
                for (const auto& s : sources) piece += " " + s;
            }
            if (!out.empty()) out += "; ";
            out += piece;
        }
        start = end + 1;
    }
    // A browser stops using default-src for a kind that has its own directive, so the appended one
    // admits just these sources.
    if (!found) {
        std::string piece(directive);
        for (const auto& s : sources) piece += " " + s;
        if (!out.empty()) out += "; ";
        out += piece;
    }
    return out;
}

}  // namespace mt::platform::web
