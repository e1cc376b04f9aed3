#include "platform/posix/local_zone.h"

#include "platform/posix/whole_file.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace mt::platform {
namespace {

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view("\x01unset") : std::string_view(value);
}

// The zone file the C library reads: /etc/localtime without TZ, else TZ (without a leading
// ':') as a path, relative ones under TZDIR or the system's zone folder. A TZ that is a rule
// text names no file; then the text itself is the whole zone.
std::string zone_file_path() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return "/etc/localtime";
    std::string_view name(tz);
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.empty()) return {};
    if (name.starts_with('/')) return std::string(name);
    const char* folder = std::getenv("TZDIR");
    return fmt::format("{}/{}", folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo",
                       name);
}

std::string file_bytes(const std::string& path) {
    if (path.empty()) return {};
    return read_whole_file(path).value_or(std::string());
}

}  // namespace

std::string local_zone_fingerprint() {
    tzset();
    const std::string zone = file_bytes(zone_file_path());
    return fmt::format("TZ={} TZDIR={} zone={}:{:016x}", variable("TZ"), variable("TZDIR"),
                       zone.size(), std::hash<std::string_view>{}(zone));
}

}  // namespace mt::platform
