#pragma once
// Where a web view may go: its own page host's origin, and nothing else. Addresses of other
// origins that a page opens are the user's to open in a browser, and only over https.

#include <optional>
#include <string>
#include <string_view>

namespace mt::platform::linux_impl {

// "scheme://host:port" of an absolute address (the port filled in for http and https); none for
// an address that is not absolute or has no host.
std::optional<std::string> url_origin(std::string_view url);

enum class NavigationVerdict { Follow, OpenInBrowser, Refuse };

// `own_origin` is the origin of the page the window opened.
NavigationVerdict judge_navigation(std::string_view own_origin, std::string_view target);

}  // namespace mt::platform::linux_impl
