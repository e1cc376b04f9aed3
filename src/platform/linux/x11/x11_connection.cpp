#include "platform/linux/x11/x11_connection.h"

#include <X11/Xatom.h>
#include <cstdlib>

namespace mt::platform::linux_impl {

namespace {

thread_local X11ErrorTrap* active_trap = nullptr;
// The handler installed before the program's own (GTK's, when GTK runs): errors outside a trap
// go there.
XErrorHandler previous_handler = nullptr;

void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = XSetErrorHandler(&trap_x11_error); });
}

void keep_running(Display*, void*) {}

}  // namespace

int trap_x11_error(Display* display, XErrorEvent* error) {
    for (X11ErrorTrap* trap = active_trap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ != display) continue;
        if (!trap->first_error_) trap->first_error_ = error->error_code;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

void prepare_x11_threads() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

std::expected<X11Connection, std::string> X11Connection::open() {
    prepare_x11_threads();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return std::unexpected(std::string("No X display is set (DISPLAY is empty)."));
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return std::unexpected("The X display " + std::string(name) + " cannot be reached.");
    }
    // After GTK's handler, so that errors outside a trap still reach it.
    install_error_handler();
    // Whether the process ends when the display goes is the I/O error handler's choice
    // (x11_display_loss.h): Xlib's own end of the process after that handler is left out.
    XSetIOErrorExitHandler(display, &keep_running, nullptr);
    return X11Connection(display);
}

X11Connection::X11Connection(Display* display)
    : display_(display), mutex_(std::make_unique<std::mutex>()) {}

X11Connection::X11Connection(X11Connection&& other) noexcept
    : display_(other.display_), mutex_(std::move(other.mutex_)) {
    other.display_ = nullptr;
}

X11Connection::~X11Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), outer_(active_trap) {
    active_trap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    active_trap = outer_;
}

std::optional<unsigned char> X11ErrorTrap::sync() {
    XSync(display_, False);
    return first_error_;
}

namespace {

// The property's items and their size in bits; none when it is missing or of another type.
template <class Item>
std::optional<std::vector<Item>> read_property(const X11Connection& x, Window window, Atom property,
                                               Atom type, int format) {
    X11ErrorTrap trap(x.display());
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    constexpr long kWholeProperty = 1 << 24;  // in 32-bit units
    const int status =
        XGetWindowProperty(x.display(), window, property, 0, kWholeProperty, False, type,
                           &actual_type, &actual_format, &count, &remaining, &data);
    std::optional<std::vector<Item>> out;
    if (status == Success && !trap.sync() && actual_type == type && actual_format == format &&
        data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const Item* items = reinterpret_cast<const Item*>(data);
        out.emplace(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

}  // namespace

std::optional<std::string> text_property(const X11Connection& x, Window window, Atom property,
                                         Atom type) {
    auto bytes = read_property<char>(x, window, property, type, 8);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<unsigned long>> long_property(const X11Connection& x, Window window,
                                                        Atom property, Atom type) {
    return read_property<unsigned long>(x, window, property, type, 32);
}

}  // namespace mt::platform::linux_impl
