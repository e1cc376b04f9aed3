#pragma once

#include "base/logging.h"

#include <chrono>
#include <string_view>

#include <fmt/format.h>

namespace mt::base {

// One record line: "[" UTC time to the second with "Z", the level padded to five, the target
// "] " and the message, its later lines indented by four blanks, and a line feed. Control
// characters in the message other than its line feeds are written as escapes ("\r", "\t", "\0",
// "\x1b", C1 characters as "\u{9b}").
void format_log_line(fmt::memory_buffer& out, std::chrono::system_clock::time_point time,
                     log::Level level, std::string_view target, std::string_view message,
                     bool colour);

}  // namespace mt::base
