#include "platform/linux/x11/selection_keeper.h"

#include "platform/linux/x11/kept_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <vector>

namespace mt::platform::linux_impl {
namespace {

// A paste's requestor may be gone by the time it is answered: no error ends the keeper.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The server's time now, from a property change on the keeper's own window: a selection taken
// at CurrentTime could not be told apart from a later one.
Time server_time(Display* display, Window window) {
    const Atom stamp = XInternAtom(display, "MT_KEEPER_STAMP", False);
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    do {
        XWindowEvent(display, window, PropertyChangeMask, &event);
    } while (event.xproperty.atom != stamp);
    return event.xproperty.time;
}

class Keeper {
  public:
    Keeper(Display* display, KeptSelection kept)
        : display_(display), kept_(std::move(kept)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
        for (const KeptTarget& target : kept_.targets) {
            names_.push_back(XInternAtom(display_, target.name.c_str(), False));
            types_.push_back(XInternAtom(display_, target.type.c_str(), False));
        }
    }

    // Takes the selection while no other client can: only from the window that owned it when
    // the content was handed over.
    bool take() {
        taken_at_ = server_time(display_, window_);
        XGrabServer(display_);
        const bool still_handed = XGetSelectionOwner(display_, clipboard_) == kept_.owner;
        if (still_handed) XSetSelectionOwner(display_, clipboard_, window_, taken_at_);
        XUngrabServer(display_);
        XSync(display_, False);
        return still_handed && XGetSelectionOwner(display_, clipboard_) == window_;
    }

    // Serves pastes until another application takes the selection.
    void serve() {
        while (true) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) return;
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
        }
    }

  private:
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Clients older than the current protocol name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;
        reply.property = put(request, property) ? property : None;
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    bool put(const XSelectionRequestEvent& request, Atom property) {
        if (request.selection != clipboard_ || request.owner != window_) return false;
        if (request.target == targets_) {
            std::vector<Atom> listed{targets_, timestamp_};
            listed.insert(listed.end(), names_.begin(), names_.end());
            return change(request.requestor, property, XA_ATOM, 32, listed.data(),
                          static_cast<int>(listed.size()));
        }
        if (request.target == timestamp_) {
            long time = static_cast<long>(taken_at_);
            return change(request.requestor, property, XA_INTEGER, 32, &time, 1);
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] != request.target) continue;
            const std::vector<std::uint8_t>& bytes = kept_.targets[i].bytes;
            return change(request.requestor, property, types_[i], 8, bytes.data(),
                          static_cast<int>(bytes.size()));
        }
        return false;
    }

    bool change(Window requestor, Atom property, Atom type, int bits, const void* data, int items) {
        XChangeProperty(display_, requestor, property, type, bits, PropModeReplace,
                        static_cast<const unsigned char*>(data), items);
        return true;
    }

    Display* display_;
    KeptSelection kept_;
    Window window_ = None;
    Atom clipboard_ = None;
    Atom targets_ = None;
    Atom timestamp_ = None;
    std::vector<Atom> names_;  // one for each kept target, in its order
    std::vector<Atom> types_;
    Time taken_at_ = CurrentTime;
};

}  // namespace

int keep_clipboard_selection(int content_fd, int ready_fd) {
    auto kept = read_kept_selection(content_fd);
    ::close(content_fd);
    if (!kept || kept->targets.empty()) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 3;
    XSetErrorHandler(&ignore_error);
    Keeper keeper(display, std::move(*kept));
    if (!keeper.take()) {
        XCloseDisplay(display);
        return 4;
    }
    const char ready = 1;
    (void)::write(ready_fd, &ready, 1);
    ::close(ready_fd);
    keeper.serve();
    XCloseDisplay(display);
    return 0;
}

}  // namespace mt::platform::linux_impl
