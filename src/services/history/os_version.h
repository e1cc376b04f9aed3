#pragma once
// The operating-system text every audit entry carries (and the support report shows), made
// once per process from the system's own release information.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kUnknownOsVersion = "Linux unknown";

// The text for an os-release file: its PRETTY_NAME, else NAME and VERSION joined by a blank,
// else kUnknownOsVersion.
std::string os_version_from_release(std::string_view os_release);

// How the release information is read (through the platform layer); none when unreadable.
using OsReleaseReader = std::function<std::optional<std::string>()>;

// Replaces the reader (the simulated platform, tests); the default reads the system's own
// os-release file. Only a reader installed before the first use counts.
void set_os_release_reader(OsReleaseReader reader);

// Computed by the first caller and kept for the life of the process; later callers, also those
// that arrive while it is being computed, get the same text.
std::string os_version_string();

}  // namespace mt::services
