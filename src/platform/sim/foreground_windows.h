#pragma once
// The simulated desktop of other applications: processes, their windows and window threads,
// edit fields with a caret (CR LF kept as two units), fields only the accessibility reader sees,
// hung windows, windows that refuse to come to the front, and the facts of the screen lock.
// Tests build it up and read back what the program did; the sim's typing and clipboard parts
// edit its fields.

#include "platform/foreground_windows.h"
#include "platform/sim/desktop_log.h"
#include "platform/sim/keyboard_layouts.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace mt::platform::sim {

struct SimProcess {
    std::u16string image_path;  // full path; empty: cannot be read
    std::uint32_t session = 1;
    std::optional<bool> elevated = false;
};

struct SimWindow {
    std::uint32_t pid = 0;
    ThreadId thread = 0;
    std::u16string class_name;
    std::u16string title;
    bool visible = true;
    bool tool_window = false;
    bool minimized = false;
    bool hung = false;               // answers no message
    bool refuses_activation = false;  // stays behind when asked to the front
    WindowHandle root = 0;            // 0: a top-level window
    KeyboardLayoutId keyboard_layout = kSimUsLayout;  // its thread's
};

// What the accessibility reader reports for a field.
struct SimAccessible {
    enum class Pattern { None, Text, Value };
    Pattern pattern = Pattern::Text;
    std::string framework = "Win32";
    std::optional<std::uint32_t> process;  // unset: the window's process
    bool password = false;
    bool read_only = false;
    std::vector<std::int32_t> runtime_id{42, 1};
    int selection_ranges = 1;  // 0: only the caret range of the second version
    // A caret range of these offsets instead of the field's caret (may lie outside the text).
    std::optional<std::pair<long, long>> caret_range;
    // Focus asks that still report no pattern (a browser building its tree).
    int asks_without_pattern = 0;
    // Calls hang until released (see SimDesktop::release_hung_reads).
    bool hangs = false;
};

struct SimField {
    std::u16string text;
    std::size_t caret = 0;         // in units
    std::size_t selection_end = 0;  // == caret: no selection
    std::optional<SimAccessible> accessible;  // unset: a standard edit control only
    // What the field held before each paste, for its Undo.
    std::vector<std::pair<std::u16string, std::size_t>> undo;
};

class SimDesktop final : public ForegroundWindows {
  public:
    explicit SimDesktop(std::uint32_t own_pid = 1000);

    // Building the desktop.
    void add_process(std::uint32_t pid, SimProcess process);
    // Answers the new window's handle; the thread defaults to one per window.
    WindowHandle add_window(SimWindow window);
    void close_window(WindowHandle window);
    void set_foreground(WindowHandle window);
    void set_focus(ThreadId thread, WindowHandle focus, bool caret_shown = true);
    // The field of a focus window; the caret at the end.
    void set_field(WindowHandle window, std::u16string text);
    void set_accessible(WindowHandle window, SimAccessible accessible);
    template <class F>
    decltype(auto) with_window(WindowHandle window, F&& f) {
        std::lock_guard lock(mutex_);
        return f(windows_.at(window));
    }
    template <class F>
    decltype(auto) with_field(WindowHandle window, F&& f) {
        std::lock_guard lock(mutex_);
        return f(fields_.at(window));
    }
    std::u16string field_text(WindowHandle window) const;
    void set_input_desktop(std::optional<std::u16string> name);
    void add_running_process(ProcessEntry entry, std::optional<std::uint32_t> session);
    void fail_process_list(bool fail);
    void set_own_elevation(std::optional<bool> elevated);

    // The focused field of the window in front (null when none), for typing and pasting.
    // Runs `f` under the desktop's lock.
    void edit_focused_field(const std::function<void(SimField&)>& f);

    // Accessibility calls marked as hanging wait here until released.
    void wait_while_hung();
    void release_hung_reads();
    int hung_calls_waiting() const;
    // The accessible field of the window in front and its window, for the sim reader.
    std::optional<std::pair<WindowHandle, SimField>> focused_field_copy(bool count_ask);

    int activation_requests() const;
    int attached_input_pairs() const;  // attaches not yet detached

    // Focus changes and field edits of other applications' windows go to `log`, which the
    // desktop keeps; the typing and clipboard parts write theirs through log().
    void set_log(std::unique_ptr<DesktopLog> log);
    DesktopLog* log() const { return log_.get(); }
    // The application of the window in front as the log names it (its program file's stem);
    // none when nothing is in front or the window is the program's own.
    std::optional<std::string> foreground_application() const;

    // ForegroundWindows
    WindowHandle foreground_window() const override;
    std::optional<std::uint32_t> window_process(WindowHandle window) const override;
    std::optional<ThreadId> window_thread(WindowHandle window) const override;
    bool is_window(WindowHandle window) const override;
    KeyboardLayoutId window_keyboard_layout(WindowHandle window) const override;
    WindowHandle root_window(WindowHandle window) const override;
    std::optional<std::u16string> window_class(WindowHandle window,
                                               std::size_t max_units) const override;
    std::optional<std::u16string> window_title(WindowHandle window,
                                               std::size_t max_units) const override;
    std::optional<std::u16string> process_image_path(std::uint32_t pid,
                                                     std::size_t max_units) const override;
    std::vector<TopLevelWindow> top_level_windows() const override;
    bool attach_thread_input(ThreadId from, ThreadId to, bool attach) override;
    bool set_foreground_window(WindowHandle window) override;
    bool is_minimized(WindowHandle window) const override;
    void restore_window(WindowHandle window) override;
    std::optional<ThreadFocus> thread_focus(ThreadId thread) const override;
    bool send_null_message(WindowHandle window, std::chrono::milliseconds limit) override;
    std::optional<std::size_t> edit_text_length(WindowHandle window,
                                                std::chrono::milliseconds limit) override;
    std::optional<std::u16string> edit_text(WindowHandle window, std::size_t max_units,
                                            std::chrono::milliseconds limit) override;
    std::optional<std::u16string> input_desktop_name() const override;
    std::optional<std::uint32_t> process_session(std::uint32_t pid) const override;
    std::optional<std::vector<ProcessEntry>> running_processes() const override;
    std::optional<bool> process_elevated(std::uint32_t pid) const override;
    std::uint32_t current_process_id() const override;

  private:
    bool window_answers(WindowHandle window) const;
    std::optional<std::string> application_locked(WindowHandle window) const;

    std::unique_ptr<DesktopLog> log_;

    mutable std::mutex mutex_;
    std::uint32_t own_pid_;
    std::map<std::uint32_t, SimProcess> processes_;
    std::map<WindowHandle, SimWindow> windows_;
    std::vector<WindowHandle> z_order_;  // front first
    std::map<ThreadId, ThreadFocus> threads_;
    std::map<WindowHandle, SimField> fields_;
    WindowHandle foreground_ = 0;
    WindowHandle next_window_ = 0x100;
    std::optional<std::u16string> input_desktop_ = u"Default";
    std::vector<std::pair<ProcessEntry, std::optional<std::uint32_t>>> running_;
    bool process_list_fails_ = false;
    int activation_requests_ = 0;
    int attached_ = 0;

    std::condition_variable hung_released_;
    std::uint64_t hang_epoch_ = 0;
    int hung_waiting_ = 0;
};

}  // namespace mt::platform::sim
