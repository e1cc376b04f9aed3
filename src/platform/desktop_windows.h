#pragma once
// The program's own top-level windows, found by label ("main", "overlay", "recall"). Each
// window shows one page of the page host; the back end drives it through these operations.
// Every operation must run on the event-loop thread; other threads post it there.
// An operation on a label that has no window answers kWindowNotFound.

#include "platform/geometry.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::platform {

inline constexpr const char* kWindowNotFound = "The window does not exist.";

// How a window is made. Sizes and the position are logical pixels.
struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;  // the page the window opens
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;  // none: the system's choice
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;  // takes the focus when created
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool maximized = false;
    bool drop_files = true;
    std::optional<std::uint32_t> background_rgba;  // 0xRRGGBBAA
};

// The drag kinds follow files the user drags over the window's page: enter and over while they
// move (with the pointer's position), leave, and drop with the dropped files' paths.
enum class WindowEventKind {
    Moved,
    Resized,
    CloseRequested,
    Focused,
    Unfocused,
    DragEnter,
    DragOver,
    DragLeave,
    DragDrop,
};

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::Moved;
    PhysicalPosition position;  // Moved; the pointer for DragEnter, DragOver and DragDrop
    PhysicalSize size;          // Resized
    std::vector<std::string> paths;  // DragEnter and DragDrop
};

// Answers whether the window's default action is prevented; only a close request has one
// (the window closes unless prevented).
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

// What a page asks its web view for.
enum class WebPermission {
    Unknown = 0,
    Microphone = 1,
    Camera = 2,
    Geolocation = 3,
    Notifications = 4,
    OtherSensors = 5,
    ClipboardRead = 6,
};

// Decides a page's permission request from what it asks for and the address of the document
// that asks: true grants it without a prompt, false leaves it to the web view's own handling.
using WebPermissionHandler = std::function<bool(WebPermission kind, std::string_view uri)>;

// Where a page function call goes: the page host's event stream of the window's label.
class PageChannel {
  public:
    virtual ~PageChannel() = default;
    virtual std::expected<void, std::string> call_page_function(std::string_view label,
                                                                std::string_view name,
                                                                const nlohmann::json& args) = 0;
};

template <class T>
using WindowResult = std::expected<T, std::string>;

class DesktopWindows {
  public:
    virtual ~DesktopWindows() = default;

    virtual WindowResult<void> create(const WindowSpec& definition) = 0;
    virtual bool exists(std::string_view label) const = 0;
    virtual std::vector<std::string> labels() const = 0;

    virtual WindowResult<void> show(std::string_view label) = 0;
    virtual WindowResult<void> hide(std::string_view label) = 0;
    virtual WindowResult<void> focus(std::string_view label) = 0;
    virtual WindowResult<void> unminimize(std::string_view label) = 0;
    virtual WindowResult<void> minimize(std::string_view label) = 0;
    virtual WindowResult<void> maximize(std::string_view label) = 0;
    virtual WindowResult<void> center(std::string_view label) = 0;
    virtual WindowResult<void> set_always_on_top(std::string_view label, bool on) = 0;
    virtual WindowResult<void> set_shadow(std::string_view label, bool on) = 0;
    virtual WindowResult<void> set_outer_position(std::string_view label,
                                                  PhysicalPosition position) = 0;
    virtual WindowResult<void> set_inner_size(std::string_view label, PhysicalSize size) = 0;
    // Lets the user move the window with the pointer held down (a page's own title bar).
    virtual WindowResult<void> start_dragging(std::string_view label) = 0;

    virtual WindowResult<bool> is_visible(std::string_view label) const = 0;
    virtual WindowResult<bool> is_focused(std::string_view label) const = 0;
    virtual WindowResult<bool> is_minimized(std::string_view label) const = 0;
    virtual WindowResult<bool> is_maximized(std::string_view label) const = 0;
    virtual WindowResult<bool> is_fullscreen(std::string_view label) const = 0;
    virtual WindowResult<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual WindowResult<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual WindowResult<PhysicalSize> outer_size(std::string_view label) const = 0;
    virtual WindowResult<double> scale_factor(std::string_view label) const = 0;
    // None when the window is on no monitor.
    virtual WindowResult<std::optional<MonitorInfo>> current_monitor(
        std::string_view label) const = 0;
    // Whether a window that floats over applications and is made not to take the focus (the
    // overlay) leaves the keyboard with the application in front when shown. Any thread.
    virtual bool floats_without_focus() const { return true; }

    // Calls the page's own function `name` with `args` (a JSON array, one element per
    // argument) as data, never as script text.
    virtual WindowResult<void> call_page_function(std::string_view label, std::string_view name,
                                                  const nlohmann::json& args) = 0;

    // One handler for the events of every window; set once by the shell.
    virtual void set_event_handler(WindowEventHandler handler) = 0;
    // The page host that carries page function calls to the pages.
    virtual void attach_pages(PageChannel* pages) = 0;
    // Decides the permission requests of the window's web view from now on. Windows that show
    // no web view of their own answer why.
    virtual WindowResult<void> set_permission_handler(std::string_view label,
                                                      WebPermissionHandler handler) {
        (void)label;
        (void)handler;
        return std::unexpected(std::string("The window shows no web view of its own."));
    }
};

}  // namespace mt::platform
