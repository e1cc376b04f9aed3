#pragma once
// What the kernel tells about other processes (/proc), for the desktop's window records: a
// process's program file, its login session and the running processes. The same on every
// display protocol.

#include "platform/foreground_windows.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::platform::linux_impl {

// At most `max_units` UTF-16 units of UTF-8 text.
std::u16string utf16_prefix(const std::string& utf8, std::size_t max_units);

// None when it cannot be read or is longer than `max_units`.
std::optional<std::u16string> process_program_path(std::uint32_t pid, std::size_t max_units);
std::optional<std::uint32_t> process_login_session(std::uint32_t pid);
std::optional<std::vector<ProcessEntry>> list_running_processes();
// Whether the process runs (it has not ended, nor ended and waits to be reaped).
bool process_is_running(std::uint32_t pid);

}  // namespace mt::platform::linux_impl

namespace mt::platform::linux_impl {

// The process that runs the program an application id names (the program of the desktop entry
// of that name or StartupWMClass, the id itself as a file name, or the last part of a
// reverse-domain id, in any case); of several, one on the program's own compositor before
// others (other users' and other sessions' run the same programs), then the one started last;
// none when no process runs it.
std::optional<std::uint32_t> process_of_application(std::string_view app_id);

}  // namespace mt::platform::linux_impl
