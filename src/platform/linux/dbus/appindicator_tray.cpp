#include "platform/linux/dbus/appindicator_tray.h"

#include "base/logging.h"
#include "platform/linux/gtk/gtk_tray_menu.h"

#include <cstdlib>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace mt::platform::linux_impl {

constexpr const char* kAppindicatorTrayLogTarget = "marrowtindle_lib::platform::tray";
constexpr const char* kNoSuchIcon = "The tray icon does not exist.";

struct AppIndicatorTray::Item {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // our reference; the indicator holds its own
    std::filesystem::path icon_file;
    std::function<void(const std::string&)> on_menu_item;
};

namespace {

constexpr std::string_view kIconFolderPrefix = "marrowtindle-tray-";

std::optional<RunTemporaryFolder> make_icon_folder(std::filesystem::path parent) {
    if (parent.empty()) parent = g_get_tmp_dir();
    auto folder = RunTemporaryFolder::make(parent, kIconFolderPrefix);
    if (!folder) {
        log::warn(kAppindicatorTrayLogTarget, "{}", folder.error());
        return std::nullopt;
    }
    return std::move(*folder);
}

std::expected<void, std::string> write_png(const IconImage& icon, const std::filesystem::path& file) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return std::unexpected(std::string("The tray icon's image is empty or incomplete."));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width),
                                                 static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string why = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected("The tray icon's image could not be written: " + why);
    }
    return {};
}

bool bus_name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Without a status notifier host the library would show a GtkStatusIcon of its own, and that
// stand-in crashes the program from a timer of the library's (a read through a stale pointer,
// seen on this desktop). The items wait for a host instead, which the library watches for.
void switch_off_status_icon_stand_in() {
    static const bool done = [] {
        auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
        klass->fallback = nullptr;
        klass->unfallback = nullptr;
        return true;
    }();
    (void)done;
}

}  // namespace

std::optional<std::string> missing_tray_host() {
    // Not the shared connection: a missing bus must not be started on the program's behalf.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        return std::string("No tray host runs on this desktop (there is no session bus): the "
                           "tray icon is not shown.");
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string why = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return "No tray host runs on this desktop (the session bus cannot be reached: " + why +
               "): the tray icon is not shown.";
    }
    const bool watched = bus_name_has_owner(bus, "org.kde.StatusNotifierWatcher");
    g_object_unref(bus);
    if (watched) return std::nullopt;
    return std::string("No tray host runs on this desktop: the tray icon is not shown.");
}

AppIndicatorTray::AppIndicatorTray(std::string identifier, std::filesystem::path temporary_parent)
    : identifier_(std::move(identifier)), icon_folder_(make_icon_folder(std::move(temporary_parent))) {
    switch_off_status_icon_stand_in();
}

AppIndicatorTray::~AppIndicatorTray() {
    while (!items_.empty()) (void)remove_icon(items_.begin()->first);
}

void AppIndicatorTray::say_once_when_no_host() {
    if (host_checked_) return;
    host_checked_ = true;
    if (auto missing = missing_tray_host()) log::warn(kAppindicatorTrayLogTarget, "{}", *missing);
}

std::expected<TrayIconId, std::string> AppIndicatorTray::create_icon(TrayIconSpec definition) {
    if (!icon_folder_) {
        return std::unexpected(std::string("The tray icon's folder could not be made."));
    }
    const TrayIconId id = next_id_++;
    auto item = std::make_unique<Item>();
    const std::string name = identifier_ + "-" + std::to_string(id);
    item->icon_file = icon_folder_->path() / (name + ".png");
    if (auto written = write_png(definition.icon, item->icon_file); !written) {
        return std::unexpected(written.error());
    }
    say_once_when_no_host();
    item->on_menu_item = std::move(definition.on_menu_item);
    item->indicator = app_indicator_new_with_path(name.c_str(), name.c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                  icon_folder_->path().c_str());
    app_indicator_set_title(item->indicator, identifier_.c_str());
    Item* raw = item.get();
    items_.emplace(id, std::move(item));
    if (auto set = set_menu(id, std::move(definition.menu)); !set) {
        (void)remove_icon(id);
        return std::unexpected(set.error());
    }
    app_indicator_set_status(raw->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return id;
}

std::expected<void, std::string> AppIndicatorTray::set_menu(TrayIconId icon, TrayMenu menu) {
    auto it = items_.find(icon);
    if (it == items_.end()) return std::unexpected(std::string(kNoSuchIcon));
    Item& item = *it->second;
    // A menu the host still shows may outlive the icon: it holds its own copy of the handler.
    GtkWidget* built = build_gtk_tray_menu(menu, item.on_menu_item);
    app_indicator_set_menu(item.indicator, GTK_MENU(built));
    if (item.menu != nullptr) g_object_unref(item.menu);
    item.menu = built;
    return {};
}

std::expected<void, std::string> AppIndicatorTray::remove_icon(TrayIconId icon) {
    auto it = items_.find(icon);
    if (it == items_.end()) return std::unexpected(std::string(kNoSuchIcon));
    std::unique_ptr<Item> item = std::move(it->second);
    items_.erase(it);
    if (item->indicator != nullptr) {
        app_indicator_set_status(item->indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(item->indicator);
    }
    if (item->menu != nullptr) {
        gtk_widget_destroy(item->menu);
        g_object_unref(item->menu);
    }
    std::error_code ignored;
    std::filesystem::remove(item->icon_file, ignored);
    return {};
}

GtkWidget* AppIndicatorTray::menu_widget(TrayIconId icon) const {
    auto it = items_.find(icon);
    return it == items_.end() ? nullptr : it->second->menu;
}

}  // namespace mt::platform::linux_impl
