#include "platform/linux/top_level_windows_base.h"

#include "platform/linux/system/process_facts.h"

#include <unistd.h>

namespace mt::platform::linux_impl {

std::optional<ThreadId> TopLevelWindowsBase::window_thread(WindowHandle window) const {
    if (!is_window(window)) return std::nullopt;
    return window;
}

KeyboardLayoutId TopLevelWindowsBase::window_keyboard_layout(WindowHandle window) const {
    return is_window(window) ? 1 : 0;
}

std::optional<std::u16string> TopLevelWindowsBase::process_image_path(std::uint32_t pid,
                                                                      std::size_t max_units) const {
    return process_program_path(pid, max_units);
}

std::optional<ThreadFocus> TopLevelWindowsBase::thread_focus(ThreadId thread) const {
    if (!is_window(thread)) return std::nullopt;
    return ThreadFocus{.focus = thread};
}

std::optional<std::uint32_t> TopLevelWindowsBase::process_session(std::uint32_t pid) const {
    return process_login_session(pid);
}

std::optional<std::vector<ProcessEntry>> TopLevelWindowsBase::running_processes() const {
    return list_running_processes();
}

// Neither an X server nor a compositor keeps a root process's windows from the keys of another
// user's program: no target is out of reach for running as root.
std::optional<bool> TopLevelWindowsBase::process_elevated(std::uint32_t) const { return false; }

std::uint32_t TopLevelWindowsBase::current_process_id() const {
    return static_cast<std::uint32_t>(getpid());
}

}  // namespace mt::platform::linux_impl
