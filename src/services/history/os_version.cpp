/*
 * Turns the system's release text into one line naming the operating system. The first request
 * copies the installed reader, runs it and keeps the resulting text in a function-local static.
 * Fields are searched line by line and unquoted, and a missing reader, an unreadable release or a
 * text without a usable name all end in the same fallback.
 */
#include "services/history/os_version.h"

#include "platform/os_release.h"
#include "base/text/unicode.h"

#include <mutex>

namespace mt::services {
namespace {

// Guards installed_reader, which can be replaced while another thread copies it.
std::mutex reader_lock;
OsReleaseReader installed_reader = platform::read_os_release;

// A value as the os-release format writes it: bare, or in single or double quotes (with
// backslash escapes inside double quotes).
std::string unquote_release_value(std::string_view value) {
    value = base::text::trim_white_space(value);
    // The length check keeps a lone quote, which is both first and last character, from counting
    // as a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'') return std::string(value);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Skips the backslash and keeps the character after it, so a\"b becomes a"b. A
            // backslash at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::optional<std::string> release_field(std::string_view os_release, std::string_view key) {
    std::optional<std::string> found;
    while (!os_release.empty()) {
        const auto end = os_release.find('\n');
        std::string_view line = base::text::trim_white_space(os_release.substr(0, end));
        os_release =
            end == std::string_view::npos ? std::string_view{} : os_release.substr(end + 1);
        // The "=" must follow the key directly, so VERSION does not match a VERSION_ID line. The
        // size test comes first because it makes the index valid.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            auto value = unquote_release_value(line.substr(key.size() + 1));
            // An empty assignment is passed over, so NAME=A followed by NAME="" still gives A.
            if (!value.empty()) found = std::move(value);  // a later assignment wins
        }
    }
    return found;
}

}  // namespace

std::string os_version_from_release(std::string_view os_release) {
    if (auto pretty = release_field(os_release, "PRETTY_NAME")) return *pretty;
    auto name = release_field(os_release, "NAME");
    if (!name) return std::string(kUnknownOsVersion);
    if (auto version = release_field(os_release, "VERSION")) return *name + " " + *version;
    return *name;
}

void set_os_release_reader(OsReleaseReader reader) {
    std::lock_guard lock(reader_lock);
    installed_reader = std::move(reader);
}

std::string os_version_string() {
    static const std::string text = [] {
        OsReleaseReader reader;
        {
            // The lock covers only the copy. The reader runs without it, so a slow one does not
            // hold up set_os_release_reader.
            std::lock_guard lock(reader_lock);
            reader = installed_reader;
        }
        if (!reader) return std::string(kUnknownOsVersion);
        const auto release = reader();
        return release ? os_version_from_release(*release) : std::string(kUnknownOsVersion);
    }();
    return text;
}

}  // namespace mt::services
