#include "desktop_session.h"

#include "platform/linux/gtk_desktop.h"

#include <algorithm>
#include <map>
#include <memory>

#include <gtk/gtk.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace mt::platform::linux_impl::testing {

bool start_desktop_once(std::string& why) {
    static const std::expected<void, std::string> started = start_gtk_desktop();
    if (!started) why = started.error() + " Run the test through scripts/desktop-session.";
    return started.has_value();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Blocks until a source is ready; a short timer keeps the deadline in reach.
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

OtherClient::OtherClient() : display_(XOpenDisplay(nullptr)) {}

OtherClient::~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

void OtherClient::press_chord(const std::vector<unsigned long>& modifiers, unsigned long keysym) {
    for (unsigned long m : modifiers) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
    }
    const KeyCode key = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    }
    XSync(display_, False);
}

void OtherClient::type_text(std::string_view text) {
    for (const char character : text) {
        const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(character));
        const KeyCode key = XKeysymToKeycode(display_, symbol);
        const bool shifted = XkbKeycodeToKeysym(display_, key, 0, 0) != symbol;
        press_chord(shifted ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{}, symbol);
    }
}

std::vector<std::uint32_t> screen_pixels(int x, int y, int width, int height) {
    OtherClient client;
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(client.display(), DefaultRootWindow(client.display()), x, y,
                              static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return out;
}

double most_common_colour_share(const std::vector<std::uint32_t>& pixels) {
    if (pixels.empty()) return 1.0;
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t p : pixels) ++counts[p];
    const auto most = std::ranges::max_element(counts, {}, [](const auto& e) { return e.second; });
    return static_cast<double>(most->second) / static_cast<double>(pixels.size());
}

}  // namespace mt::platform::linux_impl::testing
