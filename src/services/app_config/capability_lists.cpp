/*
 * Defines which operations each window's page is granted. Two fixed lists, one for all windows and
 * one for the main window, are joined with window labels in capability_lists, whose result
 * generate_app_context stores in the context. An entry reads "plugin:", the plugin's name, a bar
 * and the operation, and an asterisk in the last place stands for all of that plugin's operations.
 * The main window appears in both capabilities, so its page gets the two lists together, while the
 * overlay and recall pages get the shared one alone.
 */
#include "services/app_config/app_config.h"

namespace mt::services::app_config {
namespace {

// Operations every window's page may call.
const std::vector<std::string>& shared_permissions() {
    // Built on the first call and kept for the life of the program, which is why a reference can
    // be returned. An entry added here reaches all three windows, so an operation that only the
    // main page needs belongs in the other list.
    static const std::vector<std::string> p = {
        // application facts and listeners
        "plugin:app|version",
        "plugin:app|name",
        "plugin:app|framework_version",
        "plugin:app|identifier",
        "plugin:app|bundle_type",
        "plugin:app|register_listener",
        "plugin:app|remove_listener",
        // events
        "plugin:event|emit",
        "plugin:event|emit_to",
        "plugin:event|listen",
        "plugin:event|unlisten",
        // images
        "plugin:image|new",
        "plugin:image|from_bytes",
        "plugin:image|from_path",
        "plugin:image|rgba",
        "plugin:image|size",
        // menus, every operation
        "plugin:menu|*",
        // paths
        "plugin:path|resolve_directory",
        "plugin:path|resolve",
        "plugin:path|normalize",
        "plugin:path|join",
        "plugin:path|dirname",
        "plugin:path|extname",
        "plugin:path|basename",
        "plugin:path|is_absolute",
        // releasing a resource
        "plugin:resources|close",
        // the pages' web storage, kept by the back end
        "plugin:storage|load",
        "plugin:storage|write",
        // tray, every operation
        "plugin:tray|*",
        // web view queries
        "plugin:webview|get_all_webviews",
        "plugin:webview|webview_position",
        "plugin:webview|webview_size",
        "plugin:webview|toggle_devtools",
        // window queries
        "plugin:window|get_all_windows",
        "plugin:window|available_monitors",
        "plugin:window|current_monitor",
        "plugin:window|primary_monitor",
        "plugin:window|monitor_from_point",
        "plugin:window|cursor_position",
        "plugin:window|scale_factor",
        "plugin:window|inner_position",
        "plugin:window|outer_position",
        "plugin:window|inner_size",
        "plugin:window|outer_size",
        "plugin:window|is_fullscreen",
        "plugin:window|is_minimized",
        "plugin:window|is_maximized",
        "plugin:window|is_focused",
        "plugin:window|is_decorated",
        "plugin:window|is_resizable",
        "plugin:window|is_maximizable",
        "plugin:window|is_minimizable",
        "plugin:window|is_closable",
        "plugin:window|is_visible",
        "plugin:window|is_enabled",
        "plugin:window|is_always_on_top",
        "plugin:window|title",
        "plugin:window|theme",
        "plugin:window|toggle_maximize",
        // window actions
        "plugin:window|show",
        "plugin:window|hide",
        "plugin:window|set_focus",
        "plugin:window|start_dragging",
    };
    return p;
}

// Operations only the main window's page may call.
const std::vector<std::string>& main_window_permissions() {
    // Adds to the shared list and need not repeat it. The nine plugins in app_config's
    // global_api_plugins have their entries here and none in the shared list, so the overlay and
    // recall pages receive those plugins' scripts but no grant to call them. The fs entries cover
    // looking up, listing, reading and creating directories; none writes a file.
    static const std::vector<std::string> p = {
        "plugin:window|center",
        "plugin:window|close",
        "plugin:window|minimize",
        "plugin:window|set_size",
        "plugin:autostart|enable",
        "plugin:autostart|disable",
        "plugin:autostart|is_enabled",
        "plugin:clipboard-manager|read_text",
        "plugin:clipboard-manager|write_text",
        "plugin:dialog|ask",
        "plugin:dialog|confirm",
        "plugin:dialog|message",
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:fs|exists",
        "plugin:fs|mkdir",
        "plugin:fs|read_dir",
        "plugin:fs|read_file",
        "plugin:fs|read_text_file",
        "plugin:fs|read_text_file_lines",
        "plugin:fs|read_text_file_lines_next",
        "plugin:global-shortcut|register",
        "plugin:global-shortcut|unregister",
        "plugin:notification|*",
        "plugin:process|exit",
        "plugin:process|restart",
        "plugin:shell|open",
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|install",
        "plugin:updater|download_and_install",
    };
    return p;
}

}  // namespace

// The labels must equal the WindowConfig labels set in window_list. As an example of the split,
// the overlay's page is granted "plugin:window|hide" through the first entry but not
// "plugin:window|close", which stands only in the second; the main page has both. A new window
// needs its label in the first entry to get even the shared operations.
std::vector<platform::web::Capability> capability_lists() {
    return {
        {"all-windows",
         "What every window's page may call",
         {"main", "overlay", "recall"},
         shared_permissions(),
         true},
        {"main-window",
         "What only the main window's page may call",
         {"main"},
         main_window_permissions(),
         true},
    };
}

}  // namespace mt::services::app_config
