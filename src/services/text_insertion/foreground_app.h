#pragma once
// An application window as a paste target.

#include <cstdint>
#include <string>

namespace mt::services::text_insertion {

struct ForegroundApp {
    std::string name;  // the executable's file name without its folder and ".exe"; never empty
    std::uint32_t pid = 0;
    std::uint64_t window = 0;
    // The same target: pid, name (exact) and window all equal.
    friend bool operator==(const ForegroundApp&, const ForegroundApp&) = default;
};

}  // namespace mt::services::text_insertion
