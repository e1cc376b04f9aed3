#include "app/desktop/permission_decision.h"

namespace mt::app {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool should_grant_permission(PermissionKind kind, std::string_view uri,
                             std::string_view page_authority) {
    if (kind != PermissionKind::Microphone) return false;
    // The scheme is compared byte for byte: only lower case counts.
    std::string_view rest;
    if (uri.size() >= 7 && uri.starts_with("http://")) {
        rest = uri.substr(7);
    } else if (uri.starts_with("https://")) {
        rest = uri.substr(8);
    } else {
        return false;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find_first_of("@\\") != std::string_view::npos) {
        return false;
    }
    return !page_authority.empty() && equals_ascii_ci(authority, page_authority);
}

}  // namespace mt::app
