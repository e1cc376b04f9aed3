#include "platform/linux/gtk/page_origin.h"

#include <glib.h>

namespace mt::platform::linux_impl {

std::optional<std::string> url_origin(std::string_view url) {
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::nullopt;
    std::optional<std::string> origin;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme != nullptr && host != nullptr && *host != '\0') {
        std::string lower_scheme(scheme);
        for (char& c : lower_scheme) c = static_cast<char>(g_ascii_tolower(c));
        int port = g_uri_get_port(uri);
        if (port < 0 && lower_scheme == "http") port = 80;
        if (port < 0 && lower_scheme == "https") port = 443;
        char* lower_host = g_ascii_strdown(host, -1);
        origin = lower_scheme + "://" + lower_host + (port < 0 ? "" : ":" + std::to_string(port));
        g_free(lower_host);
    }
    g_uri_unref(uri);
    return origin;
}

NavigationVerdict judge_navigation(std::string_view own_origin, std::string_view target) {
    const auto origin = url_origin(target);
    if (!origin) return NavigationVerdict::Refuse;
    if (*origin == own_origin) return NavigationVerdict::Follow;
    if (origin->starts_with("https://")) return NavigationVerdict::OpenInBrowser;
    return NavigationVerdict::Refuse;
}

}  // namespace mt::platform::linux_impl
