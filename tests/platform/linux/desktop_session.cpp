/*
 * Gives the desktop tests a started GTK, a bounded wait on the main context, a second X connection
 * that types and reads the screen, and a count of painted frames. GTK has to be started first,
 * since the own-drawing wait uses its default display and the frame count looks through its
 * windows. Keys sent through the second connection reach this process's windows only while the
 * main context is pumped. To check what was drawn, wait for the own drawing, then read the pixels
 * and measure how much of them is one colour.
 */
#include "desktop_session.h"

#include "platform/linux/gtk/gtk_desktop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>

#include <gtk/gtk.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace mt::platform::linux_impl::testing {

bool start_desktop_once(std::string& why) {
    // Being static, this runs the start at the first call alone and keeps its outcome: a failed
    // start is not tried again, and later callers get the same reason.
    static const std::expected<void, std::string> started = start_gtk_desktop();
    if (!started) why = started.error() + " Run the test through scripts/desktop-session.";
    return started.has_value();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is asked before the clock, so one that already holds succeeds even with a
        // limit of zero.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Blocks until a source is ready; a short timer keeps the deadline in reach.
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // Another source may have ended the iteration before the timer fired; destroying it here
        // keeps unfired timers from piling up in the context.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

OtherClient::OtherClient() : display_(XOpenDisplay(nullptr)) {}

OtherClient::OtherClient(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {}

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
    // Released in reverse order: Control, Shift, key on the way down, then Shift, Control on the
    // way up.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    }
    // Without this the events could stay in Xlib's output buffer. It waits for the server to
    // process them, not for the application that receives them.
    XSync(display_, False);
}

void OtherClient::type_text(std::string_view text) {
    for (const char character : text) {
        const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(character));
        const KeyCode key = XKeysymToKeycode(display_, symbol);
        // Index 0 is the key's unshifted symbol. For 'A' (0x41) the key gives 'a' (0x61), which
        // differs, so Shift is held; for 'a' it is the same and no modifier is pressed.
        const bool shifted = XkbKeycodeToKeysym(display_, key, 0, 0) != symbol;
        press_chord(shifted ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{}, symbol);
    }
}

std::vector<std::uint32_t> OtherClient::screen_pixels(int x, int y, int width, int height) const {
    std::vector<std::uint32_t> out;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.resize(static_cast<std::size_t>(width) * height);
    // A 24-bit screen comes as 32-bit words in this machine's order: copied row by row.
    const bool words =
        image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
        image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    for (int row = 0; row < height; ++row) {
        std::uint32_t* line = out.data() + static_cast<std::size_t>(row) * width;
        if (words) {
            // Rows start bytes_per_line apart, which may be more than the pixels need, so each is
            // copied by itself without its padding.
            std::memcpy(line,
                        image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                        static_cast<std::size_t>(width) * sizeof(std::uint32_t));
            // The top byte is no part of the colour; left in, it could make equal colours compare
            // as different.
            for (int col = 0; col < width; ++col) line[col] &= 0xFFFFFF;
        } else {
            for (int col = 0; col < width; ++col) {
                line[col] = static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
            }
        }
    }
    XDestroyImage(image);
    return out;
}

std::vector<std::uint32_t> screen_pixels(int x, int y, int width, int height) {
    return OtherClient().screen_pixels(x, y, width, height);
}

void wait_for_own_drawing() { gdk_display_sync(gdk_display_get_default()); }

DrawnFrames::DrawnFrames(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && clock_ == nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* its_title = gtk_window_get_title(window);
        if (its_title != nullptr && title == its_title) {
            // Null for a window that is not realized yet; the loop then goes on to the next one of
            // this title.
            clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window));
        }
    }
    g_list_free(windows);
    if (clock_ == nullptr) return;
    // The reference keeps the clock alive until the destructor has disconnected the handler, even
    // when the window closes earlier.
    g_object_ref(clock_);
    handler_ = g_signal_connect_swapped(
        clock_, "after-paint", G_CALLBACK(+[](DrawnFrames* self) { ++self->count_; }), this);
}

DrawnFrames::~DrawnFrames() {
    if (clock_ == nullptr) return;
    g_signal_handler_disconnect(clock_, handler_);
    g_object_unref(clock_);
}

double most_common_colour_share(const std::vector<std::uint32_t>& pixels) {
    // Counts as blank, and keeps the division below from being by zero.
    if (pixels.empty()) return 1.0;
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t p : pixels) ++counts[p];
    const auto most = std::ranges::max_element(counts, {}, [](const auto& e) { return e.second; });
    return static_cast<double>(most->second) / static_cast<double>(pixels.size());
}

}  // namespace mt::platform::linux_impl::testing
