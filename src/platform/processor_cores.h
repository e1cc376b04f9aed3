#pragma once
// How many processor cores the machine has, counted the way the engines size their thread pools.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace mt::platform {

// The distinct (package, core) pairs the kernel lists under `cpu_root` (cpuN/topology); none
// when the list cannot be read or names no core.
std::optional<std::size_t> physical_core_count(
    const std::filesystem::path& cpu_root = "/sys/devices/system/cpu");

// The logical processors the system reports (0 when it cannot tell).
std::size_t logical_processor_count();

// The logical processors this process may run on (its affinity mask), else the system's count;
// 0 when neither can be told.
std::size_t usable_processor_count();

}  // namespace mt::platform
