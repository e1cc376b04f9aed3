#pragma once
// How the engines read their environment switches.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);
// A switch counts as set only when its value is "1" or "true" in any ASCII letter case.
bool env_switch(const char* name);
// A decimal unsigned number (optional leading "+", surrounding white space allowed), else the
// default.
std::size_t env_usize(const char* name, std::size_t default_value);

}  // namespace mt::services
