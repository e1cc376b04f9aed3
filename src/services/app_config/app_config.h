#pragma once
// The program's built-in application configuration: identity, the three windows, the pages'
// content-security policy, the self-update settings, the icons and the capability lists. It
// is compiled in; nothing is read from a file.

#include "platform/desktop_windows.h"
#include "platform/tray.h"
#include "platform/web/asset_table.h"
#include "platform/web/capabilities.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::app_config {

inline constexpr std::string_view kProductName = "Marrowtindle Healthcare";
inline constexpr std::string_view kVersion = "1.6.94";
inline constexpr std::string_view kIdentifier = "com.marrowtindle.healthcare";
// The identifier without its edition suffix: editions add ".legal", ".healthcare" and so on,
// test builds ".test." and more.
inline constexpr std::string_view kBaseIdentifier = "com.marrowtindle";
inline constexpr std::string_view kPackageName = "marrowtindle";
inline constexpr std::string_view kPackageAuthors = "Marrowtindle";
inline constexpr std::string_view kPackageDescription =
    "Privacy-first local voice-to-text application";
// The vendor download server, the one host the pages' policy names (always HTTPS).
inline constexpr std::string_view kVendorDownloadServer = "https://downloads.marrowtindle.com";
// Where support reports are sent by the user (a reserved domain until a real address is given).
inline constexpr std::string_view kSupportAddress = "support@marrowtindle.example";
// The installer the program was packaged with, as the pages read it.
inline constexpr std::string_view kBundleType = "NSS";

struct Size {
    double width = 0;
    double height = 0;
};

struct Position {
    double x = 0;
    double y = 0;
};

// One window definition; sizes and positions are logical pixels.
struct WindowConfig {
    std::string label;
    std::string page;  // "index.html"
    std::string title;
    bool create_at_start = true;  // false: the set-up hook creates it
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    std::optional<Position> position;
    bool center = false;
    bool resizable = true;
    bool focus = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    std::optional<std::uint32_t> background_rgba;  // 0xRRGGBBAA
    // The same for every window of this build.
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focusable = true;
    bool drag_drop = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool use_https_scheme = false;
};

struct UpdaterConfig {
    bool active = true;
    std::vector<std::string> endpoints;  // with {{target}}, {{arch}}, {{current_version}}
    std::string public_key;              // Base64 of a minisign public-key file
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string support_address;
    std::string package_name;
    std::string package_authors;
    std::string package_description;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    std::string frontend_dist;    // "../dist"
    std::string development_url;  // "http://localhost:1420/"
    std::vector<std::string> bundle_icons;
    std::string bundle_type;
    UpdaterConfig updater;
    // The plugins whose page scripts every page gets.
    std::vector<std::string> global_api_plugins;
};

struct AppContext {
    AppConfig config;
    platform::web::AssetTable assets;
    platform::IconImage default_window_icon;
    std::vector<platform::web::Capability> capabilities;
};

// Builds the whole context in one call. Does no input or output; fails only when the embedded
// assets cannot be read (a broken build).
std::expected<AppContext, std::string> generate_app_context();

// The pieces, for callers that need one of them without the whole context.
AppConfig app_config();
std::string_view application_identifier();
std::string content_security_policy();
std::vector<platform::web::Capability> capability_lists();
platform::IconImage default_window_icon();
const WindowConfig* find_window(const AppConfig& config, std::string_view label);

// The update address for a target, architecture and version ("windows", "x86_64", "1.6.94").
std::string update_endpoint(const UpdaterConfig& updater, std::string_view target,
                            std::string_view arch, std::string_view current_version);

// The platform's description of a window opening `url`.
platform::WindowSpec window_description(const WindowConfig& window, std::string url);

}  // namespace mt::services::app_config
