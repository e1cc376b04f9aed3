/*
 * Assembles the built-in configuration from compiled-in constants and reshapes parts of it for
 * other layers. generate_app_context is the widest entry: it parses the embedded pages, then adds
 * the result of app_config, the icon and the capability lists. app_config in turn takes its
 * windows from window_list and its policy from content_security_policy. The remaining functions
 * work on a configuration the caller already holds: find_window looks up a definition,
 * window_description converts it for the platform and update_endpoint fills in an address. No
 * mutable state is shared, so the calls need no particular order.
 */
#include "services/app_config/app_config.h"

#include "services/app_config/embedded_pages.h"

#include <fmt/format.h>

namespace mt::services::app_config {
namespace {

// Base64 of the minisign public-key file (comment line, key line) that verifies update packages.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0YzRUFDNkQ1NjM0NjczMgpSV1F5WnpSV2Jh"
    "dytmMTlQS3hLNEpSSkFsR0QrUEh1TElJQjVRWW9QVFRwbVFiL3JmdXlJd0FSWAo=";

// The labels are repeated in capability_lists, which grants page operations by label, so a rename
// has to be made in both places.
std::vector<WindowConfig> window_list() {
    WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = std::string(kProductName);
    // The other two windows keep the default of true and start hidden instead.
    main.create_at_start = false;
    main.inner_size = {800, 740};
    main.min_inner_size = Size{320, 300};
    // Opaque dark blue: red 0x0F, green 0x17, blue 0x2A, alpha 0xFF. It is the colour at which the
    // default icon's gradient starts.
    main.background_rgba = 0x0F172AFF;

    WindowConfig overlay;
    overlay.label = "overlay";
    overlay.page = "overlay.html";
    overlay.title = "";
    overlay.inner_size = {480, 56};
    overlay.position = Position{600, 80};
    overlay.resizable = false;
    overlay.focus = false;
    overlay.transparent = true;
    overlay.visible = false;
    overlay.decorations = false;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    overlay.shadow = false;

    WindowConfig recall;
    recall.label = "recall";
    recall.page = "recall.html";
    recall.title = "Quick Recall";
    recall.inner_size = {400, 480};
    // Centred where the overlay has a fixed position; it also keeps the defaults the overlay turns
    // off: focus, shadow and an opaque background.
    recall.center = true;
    recall.resizable = false;
    recall.visible = false;
    recall.decorations = false;
    recall.always_on_top = true;
    recall.skip_taskbar = true;

    return {main, overlay, recall};
}

}  // namespace

std::string_view application_identifier() { return kIdentifier; }

// The explicit index {0} lets one argument fill three places: images, media and connections. Kinds
// of content without a directive of their own, such as fonts, fall back to default-src and so to
// the program's own pages.
std::string content_security_policy() {
    const auto host = kVendorDownloadServer;
    return fmt::format(
        "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
        "'unsafe-inline'; img-src 'self' data: blob: {0}; media-src 'self' blob: {0}; "
        "connect-src 'self' {0}",
        host);
}

// Builds a new value on each call, so a caller may change its copy without affecting others.
AppConfig app_config() {
    AppConfig c;
    c.product_name = std::string(kProductName);
    c.version = std::string(kVersion);
    c.identifier = std::string(kIdentifier);
    c.support_address = std::string(kSupportAddress);
    c.package_name = std::string(kPackageName);
    c.package_authors = std::string(kPackageAuthors);
    c.package_description = std::string(kPackageDescription);
    c.windows = window_list();
    c.content_security_policy = content_security_policy();
    c.frontend_dist = "../dist";
    c.development_url = "http://localhost:1420/";
    c.bundle_icons = {"icons-healthcare/32x32.png",      "icons-healthcare/128x128.png",
                      "icons-healthcare/128x128@2x.png", "icons-healthcare/icon.icns",
                      "icons-healthcare/icon.ico",       "icons-healthcare/icon.png"};
    c.bundle_type = std::string(kBundleType);
    c.updater.active = true;
    // Joined with + and not passed through fmt, which would turn each double brace into a single
    // one; update_endpoint searches for the double braces literally.
    c.updater.endpoints = {std::string(kVendorDownloadServer) +
                           "/update/healthcare/{{target}}-{{arch}}/{{current_version}}"};
    c.updater.public_key = std::string(kUpdaterPublicKey);
    c.global_api_plugins = {"autostart",       "clipboard-manager", "dialog",  "fs",
                            "global-shortcut", "notification",      "process", "shell",
                            "updater"};
    return c;
}

// The result points into config.windows: it is valid only while that configuration lives and its
// vector is unchanged, so never pass a temporary. Labels are compared exactly, the first match
// wins, and an unknown label gives null.
const WindowConfig* find_window(const AppConfig& config, std::string_view label) {
    for (const auto& w : config.windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

// Uses the first endpoint only and returns an empty string when there is none. With "windows",
// "x86_64" and "1.6.94" the built-in address ends in /update/healthcare/windows-x86_64/1.6.94.
std::string update_endpoint(const UpdaterConfig& updater, std::string_view target,
                            std::string_view arch, std::string_view current_version) {
    if (updater.endpoints.empty()) return {};
    std::string out = updater.endpoints.front();
    // Replaces every occurrence. The search resumes behind the inserted value, so a value that
    // contains its own placeholder cannot make the loop run for ever.
    auto fill = [&out](std::string_view placeholder, std::string_view value) {
        for (auto at = out.find(placeholder); at != std::string::npos;
             at = out.find(placeholder, at + value.size())) {
            out.replace(at, placeholder.size(), value);
        }
    };
    fill("{{target}}", target);
    fill("{{arch}}", arch);
    fill("{{current_version}}", current_version);
    return out;
}

// The caller supplies the finished address; window.page and window.create_at_start are not carried
// over.
platform::WindowSpec window_description(const WindowConfig& window, std::string url) {
    platform::WindowSpec s;
    s.label = window.label;
    s.title = window.title;
    s.url = std::move(url);
    s.inner_size = {window.inner_size.width, window.inner_size.height};
    // An absent limit or position stays absent in the result and does not turn into zeros.
    if (window.min_inner_size) {
        s.min_inner_size =
            platform::LogicalSize{window.min_inner_size->width, window.min_inner_size->height};
    }
    if (window.max_inner_size) {
        s.max_inner_size =
            platform::LogicalSize{window.max_inner_size->width, window.max_inner_size->height};
    }
    if (window.position)
        s.position = platform::LogicalPosition{window.position->x, window.position->y};
    s.center = window.center;
    s.resizable = window.resizable;
    s.maximizable = window.maximizable;
    s.minimizable = window.minimizable;
    s.closable = window.closable;
    s.focus = window.focus;
    s.transparent = window.transparent;
    s.visible = window.visible;
    s.decorations = window.decorations;
    s.always_on_top = window.always_on_top;
    s.skip_taskbar = window.skip_taskbar;
    s.shadow = window.shadow;
    s.maximized = window.maximized;
    s.drop_files = window.drag_drop;
    s.background_rgba = window.background_rgba;
    return s;
}

std::expected<AppContext, std::string> generate_app_context() {
    // Parsing comes first because it is the only step here that reports failure; nothing else is
    // built when it does.
    auto assets = platform::web::AssetTable::parse(embedded_pages());
    if (!assets) return std::unexpected("The embedded pages cannot be read: " + assets.error());
    AppContext context;
    context.config = app_config();
    context.assets = std::move(*assets);
    context.default_window_icon = default_window_icon();
    context.capabilities = capability_lists();
    return context;
}

}  // namespace mt::services::app_config
