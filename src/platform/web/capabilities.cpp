/*
 * Decides whether a window's page may call a command: one capability must both list the window's
 * label and hold a permission that matches the command, otherwise the answer is no.
 */
#include "platform/web/capabilities.h"

#include <algorithm>

namespace mt::platform::web {
namespace {

bool permission_grants(std::string_view permission, std::string_view command) {
    if (permission == command) return true;
    if (permission.ends_with("|*")) {
        auto plugin = permission.substr(0, permission.size() - 1);  // keeps the '|'
        // The size test demands an operation after the '|': "plugin:a|*" grants "plugin:a|read",
        // but neither the bare "plugin:a|" nor "plugin:ab|read".
        return command.size() > plugin.size() && command.starts_with(plugin);
    }
    return false;
}

}  // namespace

bool capability_allows(const std::vector<Capability>& capabilities, std::string_view window_label,
                       std::string_view command) {
    for (const auto& capability : capabilities) {
        if (std::find(capability.windows.begin(), capability.windows.end(), window_label) ==
            capability.windows.end()) {
            continue;
        }
        for (const auto& permission : capability.permissions) {
            if (permission_grants(permission, command)) return true;
        }
    }
    return false;
}

}  // namespace mt::platform::web
