#pragma once
// How engine code sends a named event with a JSON payload to every window. The shell builds
// one from its application handle.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mt::services {

using EventEmitter = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

}  // namespace mt::services
