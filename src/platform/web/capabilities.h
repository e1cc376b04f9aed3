#pragma once
// Which plugin operations each window's page may call. A capability grants a list of
// operations to a list of window labels; an operation is "plugin:<plugin>|<operation>", and
// "plugin:<plugin>|*" grants all of one plugin's operations.

#include <string>
#include <string_view>
#include <vector>

namespace mt::platform::web {

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
    bool local_only = true;  // only the program's own pages, never a remote origin
};

// True when some capability lists `window_label` and grants `command`.
bool capability_allows(const std::vector<Capability>& capabilities, std::string_view window_label,
                       std::string_view command);

}  // namespace mt::platform::web
