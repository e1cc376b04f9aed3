/*
 * Models a desktop as maps of processes, windows, threads and edit fields, all guarded by one
 * mutex. A field is stored under its window's handle and reached from the front window through
 * that window's thread and the thread's focus, so tests add windows first, then fields, then
 * focus. Handle 0 means no window. The mutex is not recursive: public methods lock it, while
 * application_locked and window_answers expect the caller to hold it. Queries about unknown
 * handles or processes give an empty answer rather than throwing.
 */
#include "platform/sim/foreground_windows.h"

#include <algorithm>

namespace mt::platform::sim {
namespace {

// Keeps the first `max_units` UTF-16 units: a title of five units capped at three loses its last
// two.
std::optional<std::u16string> capped(const std::u16string& text, std::size_t max_units) {
    if (text.size() > max_units) return text.substr(0, max_units);
    return text;
}

}  // namespace

SimDesktop::SimDesktop(std::uint32_t own_pid) : own_pid_(own_pid) {
    // The program's own process is known from the start, so its session and elevation can be asked
    // for without add_process.
    processes_[own_pid] = SimProcess{u"/opt/marrowtindle/marrowtindle", 1, false};
}

void SimDesktop::add_process(std::uint32_t pid, SimProcess process) {
    std::lock_guard lock(mutex_);
    processes_[pid] = std::move(process);
}

WindowHandle SimDesktop::add_window(SimWindow window) {
    std::lock_guard lock(mutex_);
    const WindowHandle handle = next_window_++;
    // Handles count up from 0x100, so a first window without a thread gets 0x100 as both handle
    // and thread id.
    if (window.thread == 0) window.thread = handle;
    // Leaves an existing entry alone, so a second window on the same thread does not reset its
    // focus and caret.
    threads_.try_emplace(window.thread);
    windows_[handle] = std::move(window);
    // A new window goes to the back and does not become the foreground window.
    z_order_.push_back(handle);
    return handle;
}

void SimDesktop::close_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    // The field goes with its window, so a thread whose focus still names this handle finds no
    // field to edit.
    fields_.erase(window);
    std::erase(z_order_, window);
    if (foreground_ == window) foreground_ = 0;
}

void SimDesktop::set_foreground(WindowHandle window) {
    std::lock_guard lock(mutex_);
    // Taken before the assignment, so bringing the front window forward again logs no second focus
    // event.
    const bool changed = foreground_ != window;
    foreground_ = window;
    std::erase(z_order_, window);
    z_order_.insert(z_order_.begin(), window);
    if (!log_ || !changed) return;
    // A name comes back only for a known window of another process, so the lookup of its title
    // below cannot throw.
    if (auto application = application_locked(window)) {
        log_->write({{"event", "focus"},
                     {"application", *application},
                     {"title", desktop_log_text(windows_.at(window).title)}});
    }
}

void SimDesktop::set_log(std::unique_ptr<DesktopLog> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

std::optional<std::string> SimDesktop::foreground_application() const {
    std::lock_guard lock(mutex_);
    return application_locked(foreground_);
}

// Names the window's application for the log; the caller holds the mutex. The program's own
// windows give none, which keeps them out of the log, and a process without a readable path is
// named by the window title.
std::optional<std::string> SimDesktop::application_locked(WindowHandle window) const {
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.pid == own_pid_) return std::nullopt;
    auto process = processes_.find(found->second.pid);
    if (process == processes_.end() || process->second.image_path.empty()) {
        return desktop_log_text(found->second.title);
    }
    std::u16string_view path = process->second.image_path;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole
    // path. "C:\Apps\Editor.exe" becomes "Editor"; a file named just ".exe" keeps its name, and
    // the suffix match is case-sensitive.
    path = path.substr(path.find_last_of(u"\\/") + 1);
    if (path.size() > 4 && path.ends_with(u".exe")) path.remove_suffix(4);
    return desktop_log_text(path);
}

void SimDesktop::set_focus(ThreadId thread, WindowHandle focus, bool caret_shown) {
    std::lock_guard lock(mutex_);
    auto& state = threads_[thread];
    state.focus = focus;
    state.caret_shown = caret_shown;
    // The caret position follows the field at 8 per unit, so a caret after five units sits at 40.
    // Call set_field first: without a field the old position stays, and set_field does not update
    // it.
    if (auto field = fields_.find(focus); field != fields_.end()) {
        state.caret_x = static_cast<std::int64_t>(field->second.caret) * 8;
    }
}

void SimDesktop::set_field(WindowHandle window, std::u16string text) {
    std::lock_guard lock(mutex_);
    auto& field = fields_[window];
    // The size must be read before the text is moved away. An accessible description set earlier
    // is kept.
    field.caret = field.selection_end = text.size();
    field.text = std::move(text);
}

void SimDesktop::set_accessible(WindowHandle window, SimAccessible accessible) {
    std::lock_guard lock(mutex_);
    // Creates an empty field when the window has none yet.
    fields_[window].accessible = std::move(accessible);
}

std::u16string SimDesktop::field_text(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = fields_.find(window);
    return it == fields_.end() ? std::u16string() : it->second.text;
}

void SimDesktop::set_input_desktop(std::optional<std::u16string> name) {
    std::lock_guard lock(mutex_);
    input_desktop_ = std::move(name);
}

void SimDesktop::add_running_process(ProcessEntry entry, std::optional<std::uint32_t> session) {
    std::lock_guard lock(mutex_);
    running_.emplace_back(std::move(entry), session);
}

void SimDesktop::fail_process_list(bool fail) {
    std::lock_guard lock(mutex_);
    process_list_fails_ = fail;
}

void SimDesktop::set_own_elevation(std::optional<bool> elevated) {
    std::lock_guard lock(mutex_);
    processes_[own_pid_].elevated = elevated;
}

// Does nothing unless the front window's thread has a focus with a field. `f` runs with the mutex
// held, so it must not call a method that locks the desktop.
void SimDesktop::edit_focused_field(const std::function<void(SimField&)>& f) {
    std::lock_guard lock(mutex_);
    auto window = windows_.find(foreground_);
    if (window == windows_.end()) return;
    auto thread = threads_.find(window->second.thread);
    if (thread == threads_.end() || thread->second.focus == 0) return;
    auto field = fields_.find(thread->second.focus);
    if (field == fields_.end()) return;
    // The old text is copied only when there is a log to compare it for; an edit that moves just
    // the caret writes no event.
    const std::optional<std::u16string> before =
        log_ ? std::optional(field->second.text) : std::nullopt;
    f(field->second);
    if (before && *before != field->second.text) {
        if (auto application = application_locked(foreground_)) {
            log_->write({{"event", "field"},
                         {"application", *application},
                         {"text", desktop_log_text(field->second.text)}});
        }
    }
    // A standard edit control's caret moves with its text.
    thread->second.caret_x = static_cast<std::int64_t>(field->second.caret) * 8;
}

void SimDesktop::wait_while_hung() {
    std::unique_lock lock(mutex_);
    // Each call waits for the epoch it saw to pass, so spurious wakeups and the notify of another
    // arriving call do not release it. A call that arrives after a release waits for the next one.
    const std::uint64_t epoch = hang_epoch_;
    ++hung_waiting_;
    hung_released_.notify_all();
    hung_released_.wait(lock, [&] { return hang_epoch_ != epoch; });
    --hung_waiting_;
}

void SimDesktop::release_hung_reads() {
    std::lock_guard lock(mutex_);
    ++hang_epoch_;
    // Clearing the marks as well keeps later reads of these fields from being reported as hanging.
    for (auto& [handle, field] : fields_) {
        if (field.accessible) field.accessible->hangs = false;
    }
    hung_released_.notify_all();
}

int SimDesktop::hung_calls_waiting() const {
    std::lock_guard lock(mutex_);
    return hung_waiting_;
}

std::optional<std::pair<WindowHandle, SimField>> SimDesktop::focused_field_copy(bool count_ask) {
    std::lock_guard lock(mutex_);
    auto window = windows_.find(foreground_);
    if (window == windows_.end()) return std::nullopt;
    auto thread = threads_.find(window->second.thread);
    // A thread with no focus of its own falls back to the front window itself, unlike
    // edit_focused_field, which then does nothing.
    const WindowHandle focus = (thread != threads_.end() && thread->second.focus != 0)
                                   ? thread->second.focus
                                   : foreground_;
    auto field = fields_.find(focus);
    if (field == fields_.end() || !field->second.accessible) return std::nullopt;
    auto copy = field->second;
    // Filled in on the copy only, so the stored field keeps its process unset.
    if (!copy.accessible->process) copy.accessible->process = window->second.pid;
    // The copy was taken before the count drops: starting from 2, successive counted asks see 2, 1
    // and then 0.
    if (count_ask && field->second.accessible->asks_without_pattern > 0) {
        --field->second.accessible->asks_without_pattern;
    }
    return std::make_pair(focus, std::move(copy));
}

int SimDesktop::activation_requests() const {
    std::lock_guard lock(mutex_);
    return activation_requests_;
}

int SimDesktop::attached_input_pairs() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

WindowHandle SimDesktop::foreground_window() const {
    std::lock_guard lock(mutex_);
    return foreground_;
}

std::optional<std::uint32_t> SimDesktop::window_process(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.pid;
}

std::optional<ThreadId> SimDesktop::window_thread(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.thread;
}

KeyboardLayoutId SimDesktop::window_keyboard_layout(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.keyboard_layout;
}

bool SimDesktop::is_window(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(window);
}

WindowHandle SimDesktop::root_window(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    // A top-level window is its own root.
    return it->second.root != 0 ? it->second.root : window;
}

std::optional<std::u16string> SimDesktop::window_class(WindowHandle window,
                                                       std::size_t max_units) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return capped(it->second.class_name, max_units);
}

std::optional<std::u16string> SimDesktop::window_title(WindowHandle window,
                                                       std::size_t max_units) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return capped(it->second.title, max_units);
}

std::optional<std::u16string> SimDesktop::process_image_path(std::uint32_t pid,
                                                             std::size_t max_units) const {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end() || it->second.image_path.empty()) return std::nullopt;
    // A path over the limit is refused rather than cut, since a shortened path would name another
    // file; class names and titles are cut instead.
    if (it->second.image_path.size() > max_units) return std::nullopt;
    return it->second.image_path;
}

std::vector<TopLevelWindow> SimDesktop::top_level_windows() const {
    std::lock_guard lock(mutex_);
    std::vector<TopLevelWindow> out;
    // Front to back; windows with a root are children and are left out. The lookup relies on
    // add_window and close_window keeping the order and the map in step.
    for (WindowHandle handle : z_order_) {
        const auto& w = windows_.at(handle);
        if (w.root != 0) continue;
        out.push_back({handle, w.pid, w.visible, w.tool_window});
    }
    return out;
}

bool SimDesktop::attach_thread_input(ThreadId, ThreadId, bool attach) {
    std::lock_guard lock(mutex_);
    // Counts the balance, so two attaches and one detach leave 1, and a caller that cleans up
    // after itself ends at 0.
    attached_ += attach ? 1 : -1;
    return true;
}

bool SimDesktop::set_foreground_window(WindowHandle window) {
    {
        // The scope ends before set_foreground, which takes the same mutex and would otherwise
        // deadlock. Requests are counted even when refused.
        std::lock_guard lock(mutex_);
        ++activation_requests_;
        auto it = windows_.find(window);
        if (it == windows_.end() || it->second.refuses_activation) return false;
    }
    set_foreground(window);
    return true;
}

bool SimDesktop::is_minimized(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.minimized;
}

void SimDesktop::restore_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(window); it != windows_.end()) it->second.minimized = false;
}

std::optional<ThreadFocus> SimDesktop::thread_focus(ThreadId thread) const {
    std::lock_guard lock(mutex_);
    auto it = threads_.find(thread);
    if (it == threads_.end()) return std::nullopt;
    return it->second;
}

// Expects the mutex to be held. A closed or unknown window does not answer, and a child is silent
// when either it or its root is hung.
bool SimDesktop::window_answers(WindowHandle window) const {
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    if (it->second.hung) return false;
    // A child window answers as its top-level window does.
    if (it->second.root != 0) {
        auto root = windows_.find(it->second.root);
        if (root != windows_.end() && root->second.hung) return false;
    }
    return true;
}

// The time limit is ignored: a hung window fails at once, so tests need not wait it out.
bool SimDesktop::send_null_message(WindowHandle window, std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    return window_answers(window);
}

std::optional<std::size_t> SimDesktop::edit_text_length(WindowHandle window,
                                                        std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    if (!window_answers(window)) return std::nullopt;
    auto it = fields_.find(window);
    // Zero means the window answered but has no field; no value means it did not answer.
    return it == fields_.end() ? 0 : it->second.text.size();
}

std::optional<std::u16string> SimDesktop::edit_text(WindowHandle window, std::size_t max_units,
                                                    std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    if (!window_answers(window)) return std::nullopt;
    auto it = fields_.find(window);
    if (it == fields_.end()) return std::u16string();
    return capped(it->second.text, max_units);
}

std::optional<std::u16string> SimDesktop::input_desktop_name() const {
    std::lock_guard lock(mutex_);
    return input_desktop_;
}

std::optional<std::uint32_t> SimDesktop::process_session(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    // Processes from add_process take precedence over the running list when both hold the same
    // pid.
    if (auto it = processes_.find(pid); it != processes_.end()) return it->second.session;
    for (const auto& [entry, session] : running_) {
        if (entry.pid == pid) return session;
    }
    return std::nullopt;
}

std::optional<std::vector<ProcessEntry>> SimDesktop::running_processes() const {
    std::lock_guard lock(mutex_);
    if (process_list_fails_) return std::nullopt;
    std::vector<ProcessEntry> out;
    // Lists only what add_running_process put there; processes from add_process do not appear.
    for (const auto& [entry, session] : running_) out.push_back(entry);
    return out;
}

std::optional<bool> SimDesktop::process_elevated(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.elevated;
}

std::uint32_t SimDesktop::current_process_id() const { return own_pid_; }

}  // namespace mt::platform::sim
