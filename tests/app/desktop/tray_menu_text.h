#pragma once
// A tray menu written out one entry a line, for comparing whole menus in tests.

#include "platform/tray.h"

#include <string>
#include <variant>

namespace mt::app {

inline void append_menu_text(std::string& out, const std::vector<platform::TrayMenuEntry>& entries,
                             const std::string& indent) {
    for (const auto& entry : entries) {
        if (auto* item = std::get_if<platform::TrayMenuItem>(&entry)) {
            out += indent + item->id + " | " + item->label + (item->enabled ? "" : " (disabled)") +
                   "\n";
        } else if (auto* check = std::get_if<platform::TrayMenuCheckItem>(&entry)) {
            out += indent + check->id + " | [" + (check->checked ? "x" : " ") + "] " +
                   check->label + "\n";
        } else if (std::holds_alternative<platform::TrayMenuSeparator>(entry)) {
            out += indent + "----\n";
        } else if (auto* sub = std::get_if<platform::TrayMenuSubmenu>(&entry)) {
            out += indent + "> " + sub->label + "\n";
            append_menu_text(out, sub->entries, indent + "  ");
        }
    }
}

inline std::string menu_text(const platform::TrayMenu& menu) {
    std::string out;
    append_menu_text(out, menu.entries, "");
    return out;
}

}  // namespace mt::app
