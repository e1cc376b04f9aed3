#pragma once
// What a page gets when it is served: fresh nonces in place of the placeholders, the global
// scripts at the top of its head, and the policy header that admits exactly those.

#include <string>
#include <string_view>
#include <vector>

namespace mt::platform::web {

// Written by the page build into the pages' style (and script) elements.
inline constexpr std::string_view kStyleNoncePlaceholder = "__MT_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__MT_SCRIPT_NONCE__";

struct PreparedPage {
    std::string html;
    std::string content_security_policy;
};

struct PageScripts {
    std::vector<std::string> global_texts;   // injected into every page, in order
    std::vector<std::string> global_hashes;  // their CSP sources
};

// `nonce_source` gives a fresh nonce for each call.
template <class NonceSource>
PreparedPage prepare_page(std::string html, std::string_view policy, const PageScripts& scripts,
                          const std::vector<std::string>& page_hashes, NonceSource&& nonce_source);

// Adds sources to the named directives of a policy written as "name sources; name sources".
// A directive that is not in the policy is appended.
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources);

// Replaces every occurrence; true when there was one.
bool replace_all(std::string& text, std::string_view from, std::string_view to);

// Puts `insert` right after the page's character-set declaration, else right after the opening
// head tag, else at the start.
void insert_at_head(std::string& html, std::string_view insert);

template <class NonceSource>
PreparedPage prepare_page(std::string html, std::string_view policy, const PageScripts& scripts,
                          const std::vector<std::string>& page_hashes, NonceSource&& nonce_source) {
    std::vector<std::string> style_sources;
    std::vector<std::string> script_sources = scripts.global_hashes;
    script_sources.insert(script_sources.end(), page_hashes.begin(), page_hashes.end());
    if (html.find(kStyleNoncePlaceholder) != std::string::npos) {
        auto nonce = nonce_source();
        replace_all(html, kStyleNoncePlaceholder, nonce);
        style_sources.push_back("'nonce-" + nonce + "'");
    }
    if (html.find(kScriptNoncePlaceholder) != std::string::npos) {
        auto nonce = nonce_source();
        replace_all(html, kScriptNoncePlaceholder, nonce);
        script_sources.push_back("'nonce-" + nonce + "'");
    }
    std::string injected;
    for (const auto& text : scripts.global_texts) injected += "<script>" + text + "</script>";
    insert_at_head(html, injected);
    std::string csp(policy);
    if (!style_sources.empty()) csp = add_policy_sources(csp, "style-src", style_sources);
    if (!script_sources.empty()) csp = add_policy_sources(csp, "script-src", script_sources);
    return {std::move(html), std::move(csp)};
}

}  // namespace mt::platform::web
