#pragma once
// The windows of other applications as the desktop shows them: which window is in front and
// whose it is, the top-level windows, bringing one to the front, the keyboard focus and caret of
// a window's thread, and the small questions sent to a focused field (answering at all, its text
// length and text) with a time limit each. Also the facts the screen-lock test reads (the input
// desktop's name, the sessions of processes) and the elevation of a process.
//
// Texts are UTF-16, as the desktop keeps them; lengths count UTF-16 units. Window handle 0 is
// "no window". Every call may be made from any thread; none of them may block for longer than
// its own time limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

using WindowHandle = std::uint64_t;
using ThreadId = std::uint64_t;
// A keyboard layout as the desktop names it; 0 is "none".
using KeyboardLayoutId = std::uint64_t;

struct TopLevelWindow {
    WindowHandle window = 0;
    std::uint32_t pid = 0;
    bool visible = false;
    bool tool_window = false;
};

// The keyboard state of one window thread.
struct ThreadFocus {
    WindowHandle focus = 0;  // 0: no window of the thread has the focus
    bool caret_shown = false;
    std::int64_t caret_x = 0;  // the caret rectangle's left and top
    std::int64_t caret_y = 0;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::u16string exe_file;  // the executable's file name, without a folder
};

class ForegroundWindows {
  public:
    virtual ~ForegroundWindows() = default;

    virtual WindowHandle foreground_window() const = 0;
    // The owning process and thread; none for a window that does not exist.
    virtual std::optional<std::uint32_t> window_process(WindowHandle window) const = 0;
    virtual std::optional<ThreadId> window_thread(WindowHandle window) const = 0;
    virtual bool is_window(WindowHandle window) const = 0;
    // The keyboard layout of the thread that owns `window`; 0 for a window that does not exist.
    virtual KeyboardLayoutId window_keyboard_layout(WindowHandle window) const = 0;
    // The top-level window that holds `window` (itself for a top-level window).
    virtual WindowHandle root_window(WindowHandle window) const = 0;
    // At most `max_units` units; none when it cannot be read.
    virtual std::optional<std::u16string> window_class(WindowHandle window,
                                                       std::size_t max_units) const = 0;
    virtual std::optional<std::u16string> window_title(WindowHandle window,
                                                       std::size_t max_units) const = 0;
    // The full image path of a process opened for limited queries; none when it cannot be
    // opened or read, or the path is longer than `max_units`.
    virtual std::optional<std::u16string> process_image_path(std::uint32_t pid,
                                                             std::size_t max_units) const = 0;
    // Top-level windows, in the desktop's order (front first).
    virtual std::vector<TopLevelWindow> top_level_windows() const = 0;

    // Activation: joins or parts the input state of two threads, asks for `window` in front
    // (answers whether the request was accepted), and restores a minimised window.
    virtual bool attach_thread_input(ThreadId from, ThreadId to, bool attach) = 0;
    virtual bool set_foreground_window(WindowHandle window) = 0;
    virtual bool is_minimized(WindowHandle window) const = 0;
    virtual void restore_window(WindowHandle window) = 0;

    // The focus and caret of a window thread; none when they cannot be read.
    virtual std::optional<ThreadFocus> thread_focus(ThreadId thread) const = 0;
    // A null message sent to a window: true when it answered within `limit`; a hung window
    // fails at once.
    virtual bool send_null_message(WindowHandle window, std::chrono::milliseconds limit) = 0;
    // An edit control's text length in units and its text (at most `max_units`); none when the
    // window did not answer within `limit`.
    virtual std::optional<std::size_t> edit_text_length(WindowHandle window,
                                                        std::chrono::milliseconds limit) = 0;
    virtual std::optional<std::u16string> edit_text(WindowHandle window, std::size_t max_units,
                                                    std::chrono::milliseconds limit) = 0;

    // The lock test's facts: the input desktop's name (none when it cannot be opened or its
    // name read), the session of a process, and the running processes (none when they cannot
    // be listed).
    virtual std::optional<std::u16string> input_desktop_name() const = 0;
    virtual std::optional<std::uint32_t> process_session(std::uint32_t pid) const = 0;
    virtual std::optional<std::vector<ProcessEntry>> running_processes() const = 0;
    // Whether a process runs elevated, out of reach of the keys of a process that does not
    // (as Windows keeps it); none when unknown.
    virtual std::optional<bool> process_elevated(std::uint32_t pid) const = 0;
    virtual std::uint32_t current_process_id() const = 0;
};

}  // namespace mt::platform
