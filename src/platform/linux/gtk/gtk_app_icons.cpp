#include "platform/linux/gtk/gtk_app_icons.h"

#include <algorithm>
#include <filesystem>

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include "platform/linux/x11/x11_connection.h"
#include <X11/Xatom.h>

namespace mt::platform::linux_impl {
namespace {

// The size the overlay and Quick Recall draw an icon at, doubled for dense screens.
constexpr int kIconSize = 32;

using Png = std::vector<std::uint8_t>;

std::string folded(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    if (out.ends_with(".exe")) out.resize(out.size() - 4);
    return out;
}

struct PixbufDeleter {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

std::expected<Png, std::string> png_of(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
        std::string why = error != nullptr ? error->message : "the picture could not be written";
        if (error != nullptr) g_error_free(error);
        return std::unexpected("The application's icon could not be made a PNG: " + why);
    }
    Png png(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return png;
}

// The picture of _NET_WM_ICON (width, height, then ARGB pixels, repeated per size) nearest the
// icon size: the smallest at least that wide, else the largest.
Pixbuf pixbuf_of_window_icon(const std::vector<unsigned long>& data) {
    std::size_t best = data.size();
    unsigned long best_width = 0;
    for (std::size_t at = 0; at + 2 <= data.size();) {
        const unsigned long width = data[at];
        const unsigned long height = data[at + 1];
        if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
            data.size() - at - 2 < width * height) {
            break;
        }
        const bool better = best == data.size() ||
                            (width >= kIconSize ? (best_width < kIconSize || width < best_width)
                                                : (best_width < kIconSize && width > best_width));
        if (better) {
            best = at;
            best_width = width;
        }
        at += 2 + width * height;
    }
    if (best == data.size()) return nullptr;
    const int width = static_cast<int>(data[best]);
    const int height = static_cast<int>(data[best + 1]);
    Pixbuf pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!pixbuf) return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto argb = static_cast<std::uint32_t>(data[best + 2 + static_cast<std::size_t>(y) * width + x]);
            guchar* pixel = pixels + y * stride + x * 4;
            pixel[0] = (argb >> 16) & 0xFF;
            pixel[1] = (argb >> 8) & 0xFF;
            pixel[2] = argb & 0xFF;
            pixel[3] = (argb >> 24) & 0xFF;
        }
    }
    return pixbuf;
}

class GtkAppIcons final : public AppIcons {
  public:
    explicit GtkAppIcons(X11Connection x) : x_(std::move(x)) {}

    std::expected<std::optional<Png>, std::string> icon_png(std::string_view app_name) override {
        const std::string name = folded(app_name);
        if (name.empty()) return std::nullopt;
        Pixbuf pixbuf = window_icon(name);
        if (!pixbuf) pixbuf = desktop_entry_icon(name);
        if (!pixbuf) return std::nullopt;
        auto png = png_of(pixbuf.get());
        if (!png) return std::unexpected(std::move(png.error()));
        return std::move(*png);
    }

  private:
    // A window of the application is one whose process runs an executable of that name, or
    // whose class names it.
    bool is_of(Window window, const std::string& name) const {
        if (auto pid = long_property(x_, window, x_.atom("_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty()) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string((*pid)[0]) + "/exe", error);
            if (!error && folded(exe.filename().string()) == name) return true;
        }
        if (auto names = text_property(x_, window, XA_WM_CLASS, XA_STRING)) {
            for (std::size_t start = 0; start < names->size();) {
                const std::size_t end = std::min(names->find('\0', start), names->size());
                if (folded(std::string_view(*names).substr(start, end - start)) == name) return true;
                start = end + 1;
            }
        }
        return false;
    }

    Pixbuf window_icon(const std::string& name) const {
        std::lock_guard lock(x_.mutex());
        const auto windows = long_property(x_, x_.root(), x_.atom("_NET_CLIENT_LIST"), XA_WINDOW);
        if (!windows) return nullptr;
        for (const unsigned long window : *windows) {
            if (!is_of(window, name)) continue;
            const auto icon = long_property(x_, window, x_.atom("_NET_WM_ICON"), XA_CARDINAL);
            if (!icon) continue;
            if (Pixbuf pixbuf = pixbuf_of_window_icon(*icon)) return pixbuf;
        }
        return nullptr;
    }

    // The desktop entry whose executable, id or window class is the name.
    static Pixbuf desktop_entry_icon(const std::string& name) {
        GList* all = g_app_info_get_all();
        GIcon* icon = nullptr;
        for (GList* item = all; item != nullptr && icon == nullptr; item = item->next) {
            GAppInfo* info = G_APP_INFO(item->data);
            const char* executable = g_app_info_get_executable(info);
            const char* id = g_app_info_get_id(info);
            const char* window_class =
                G_IS_DESKTOP_APP_INFO(info) ? g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)) : nullptr;
            std::string entry = id != nullptr ? folded(id) : std::string();
            if (entry.ends_with(".desktop")) entry.resize(entry.size() - 8);
            const bool named =
                (executable != nullptr && folded(std::filesystem::path(executable).filename().string()) == name) ||
                entry == name || (window_class != nullptr && folded(window_class) == name);
            if (named && g_app_info_get_icon(info) != nullptr) icon = G_ICON(g_object_ref(g_app_info_get_icon(info)));
        }
        g_list_free_full(all, g_object_unref);
        if (icon == nullptr) return nullptr;
        GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, kIconSize,
                                                            GTK_ICON_LOOKUP_FORCE_SIZE);
        g_object_unref(icon);
        if (found == nullptr) return nullptr;
        Pixbuf pixbuf(gtk_icon_info_load_icon(found, nullptr));
        g_object_unref(found);
        return pixbuf;
    }

    X11Connection x_;
};

}  // namespace

std::expected<std::unique_ptr<AppIcons>, std::string> make_gtk_app_icons() {
    auto x = X11Connection::open();
    if (!x) return std::unexpected(std::move(x.error()));
    return std::make_unique<GtkAppIcons>(std::move(*x));
}

}  // namespace mt::platform::linux_impl
