/*
 * Plays both sides of an X11 clipboard transfer. OtherClipboardOwner takes CLIPBOARD on its own
 * connection, and its thread runs serve(), which answers each SelectionRequest from the offer. The
 * reading functions go through convert(), which opens a connection, asks the owner for a target,
 * waits for SelectionNotify and fetches the result with take_property(). An owner and a reader
 * share no state in this process; they meet only through the X server.
 */
#include "other_clipboard.h"
#include "support/wait_limits.h"

#include "desktop_session.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mt::platform::linux_impl::testing {
namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::string atom_name(Display* display, Atom a) {
    char* name = XGetAtomName(display, a);
    std::string out = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return out;
}

// The bytes of one property of `window`, deleted after reading (8-bit items; atoms as names).
std::optional<std::string> take_property(Display* display, Window window, Atom property,
                                         bool as_atoms, std::vector<std::string>* names) {
    Atom type = None;
    int item_bits = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1 << 20 units of 32 bits, which is 4 MiB, in one call. A type of None means
    // that the property does not exist; an existing but empty one gives an empty string instead.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                           &item_bits, &count, &after, &data) != Success ||
        type == None) {
        return std::nullopt;
    }
    std::string bytes;
    if (as_atoms && item_bits == 32) {
        // Xlib hands over 32-bit items as an array of longs, even where a long has 64 bits, which
        // is why they can be read as Atom.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) names->push_back(atom_name(display, atoms[i]));
    } else {
        bytes.assign(reinterpret_cast<const char*>(data), count * (item_bits / 8));
    }
    XFree(data);
    return bytes;
}

// Converts CLIPBOARD to `target` on a window of a fresh connection while GTK is served.
std::optional<std::string> convert(const std::string& target, std::vector<std::string>* names) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = atom(display, "MT_TEST_TRANSFER");
    const Atom clipboard = atom(display, "CLIPBOARD");
    std::optional<std::string> out;
    // Without an owner there is nobody to wait for, so the result is none at once.
    if (const Window owner = XGetSelectionOwner(display, clipboard); owner != None) {
        XConvertSelection(display, clipboard, atom(display, target.c_str()), property, window,
                          CurrentTime);
        XFlush(display);
        XEvent event;
        bool answered = false;
        // An owner that gives the selection up after the server handed it the request may drop
        // the request unanswered (GTK does): a change of owner ends the wait without an answer.
        const bool arrived = pump_until([&] {
            if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                // A SelectionNotify whose property is None is the owner's refusal: the wait ends,
                // but nothing is read.
                answered = event.xselection.property != None;
                return true;
            }
            return XGetSelectionOwner(display, clipboard) != owner;
        }, mt::testing::kEventLimit);
        // A caller that passes `names` wants atoms: the names go there and the returned string is
        // empty, its presence alone telling that the owner answered.
        if (arrived && answered) out = take_property(display, window, property, names != nullptr, names);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return out;
}

bool is_protocol_target(const std::string& name) {
    return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" ||
           name == "SAVE_TARGETS";
}

}  // namespace

// XSync() returns once the server has handled the change of owner, so a reader on another
// connection sees it as soon as the constructor is done. The thread starts last because serve()
// uses the same display and window.
OtherClipboardOwner::OtherClipboardOwner(ClipboardOffer offer)
    : offer_(std::move(offer)), display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, atom(display_, "CLIPBOARD"), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
}

// The thread must be joined before the window and connection go, since serve() works on both. It
// looks at stop_ at least every 20 ms while idle.
OtherClipboardOwner::~OtherClipboardOwner() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void OtherClipboardOwner::serve() {
    const Atom targets = atom(display_, "TARGETS");
    while (!stop_) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // XPending() comes first because Xlib may already have read events into its own queue,
        // where poll() on the socket would not notice them.
        if (XPending(display_) == 0 && poll(&fd, 1, 20) <= 0) continue;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // Other events are dropped, including the notice that another client took the
            // clipboard; the thread then idles until it is stopped.
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent answer{};
            answer.type = SelectionNotify;
            answer.requestor = request.requestor;
            answer.selection = request.selection;
            answer.target = request.target;
            answer.time = request.time;
            // Older clients may name no property; the convention is then to use the target's atom
            // as the property.
            const Atom property = request.property != None ? request.property : request.target;
            const auto offered = offer_.find(atom_name(display_, request.target));
            if (request.target == targets) {
                // TARGETS lists itself first: an offer with only UTF8_STRING is answered with two
                // atoms, TARGETS and UTF8_STRING.
                std::vector<Atom> list{targets};
                for (const auto& [name, _] : offer_) list.push_back(atom(display_, name.c_str()));
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                answer.property = property;
            } else if (offered != offer_.end()) {
                XChangeProperty(display_, request.requestor, property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered->second.data()),
                                static_cast<int>(offered->second.size()));
                answer.property = property;
            } else {
                answer.property = None;
            }
            // The property is written before this event goes out, because the requestor reads it
            // as soon as the event arrives.
            XSendEvent(display_, request.requestor, False, NoEventMask,
                       reinterpret_cast<XEvent*>(&answer));
            XFlush(display_);
        }
    }
}

std::optional<std::vector<std::string>> other_reads_targets() {
    {
        Display* display = XOpenDisplay(nullptr);
        const bool owned = XGetSelectionOwner(display, atom(display, "CLIPBOARD")) != None;
        XCloseDisplay(display);
        // Checked separately because convert() returns none both for a missing owner and for one
        // that did not answer.
        if (!owned) return std::vector<std::string>{};
    }
    std::vector<std::string> names;
    if (!convert("TARGETS", &names)) return std::nullopt;
    std::erase_if(names, is_protocol_target);
    return names;
}

std::optional<std::string> other_reads(const std::string& target) { return convert(target, nullptr); }

void clear_clipboard_owner() {
    Display* display = XOpenDisplay(nullptr);
    XSetSelectionOwner(display, atom(display, "CLIPBOARD"), None, CurrentTime);
    // Waits until the server has handled the request, so that the clipboard has lost its owner
    // before this returns.
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace mt::platform::linux_impl::testing
