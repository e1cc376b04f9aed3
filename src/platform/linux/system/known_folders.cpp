/*
 * Works out the user's folders from environment variables, the user database and the
 * user-dirs.dirs file. The base folders take an absolute path from their variable or else join a
 * fixed name to the home folder. Documents, desktop and downloads go through user_dir(), which
 * needs both the home and the configuration folder to find and read its file. Paths are only
 * computed here: no folder is created or checked for existence.
 */
#include "platform/linux/system/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace mt::platform::linux_impl {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all look the same to callers, which then use their
    // fallback.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::expected<std::filesystem::path, std::string> home_folder() {
    if (auto home = absolute_env("HOME")) return *home;
    // getpwuid_r rather than getpwuid: other threads may look users up too.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit; the fixed size is used then.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with `found` still null means the user has no entry. The strings of the entry
    // lie in `buffer`, so the folder is copied into a path before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::unexpected(std::string("The home folder is not known (HOME is not set)."));
}

std::expected<std::filesystem::path, std::string> base_folder(const char* variable,
                                                              const char* fallback) {
    // The home folder is not looked up when the variable serves, so an absolute XDG_CONFIG_HOME
    // works even where no home is known.
    if (auto path = absolute_env(variable)) return *path;
    auto home = home_folder();
    if (!home) return home;
    return *home / fallback;
}

// One value of user-dirs.dirs: "$HOME/Documents" or "/absolute/path", in double quotes, with
// backslash escapes. Anything else is not used.
std::optional<std::filesystem::path> parse_user_dir_value(std::string_view value,
                                                          const std::filesystem::path& home) {
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string text;
    bool closed = false;
    for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the value.
        if (c == '\\' && i + 1 < value.size()) {
            text += value[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            text += c;
        }
    }
    // The text ran out before a closing quote.
    if (!closed) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    // The next character must be a slash or the end, so "$HOMES/x" is not taken for the home
    // folder.
    if (text.starts_with(kHome) && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
        // Leading slashes must go, because joining an absolute path would discard `home`.
        // "$HOME//Docs" leaves "Docs", and "$HOME/" leaves nothing and means the home folder
        // itself.
        auto rest = text.substr(kHome.size());
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        return rest.empty() ? home : home / rest;
    }
    if (!text.empty() && text.front() == '/') return std::filesystem::path(text);
    return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::config_home() const {
    return base_folder("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::roaming_app_data() const {
    return base_folder("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::local_app_data() const {
    return base_folder("XDG_STATE_HOME", ".local/state");
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::home() const {
    return home_folder();
}

namespace {

std::expected<std::filesystem::path, std::string> user_dir(const LinuxKnownFolders& folders,
                                                           std::string_view key,
                                                           const char* fallback) {
    // Needed in any case, for "$HOME" inside values and for the fallback, so failing here fails
    // the whole lookup.
    auto home = folders.home();
    if (!home) return home;
    if (auto config = folders.config_home()) {
        std::ifstream in(*config / "user-dirs.dirs");
        std::string line;
        std::optional<std::filesystem::path> found;
        // A file that cannot be opened yields no lines, and the fallback is used.
        while (std::getline(in, line)) {
            auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            std::string_view rest(line);
            rest.remove_prefix(start);
            // The "=" must follow the key directly, so a longer key that merely begins the same
            // way is passed over.
            if (!rest.starts_with(key) || rest.substr(key.size()).front() != '=') continue;
            // A later line for the same key wins, as when the file is read by a shell.
            if (auto p = parse_user_dir_value(rest.substr(key.size() + 1), *home)) found = p;
        }
        if (found) return *found;
    }
    return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::documents() const {
    return user_dir(*this, "XDG_DOCUMENTS_DIR", "Documents");
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::desktop() const {
    return user_dir(*this, "XDG_DESKTOP_DIR", "Desktop");
}

std::expected<std::filesystem::path, std::string> LinuxKnownFolders::downloads() const {
    // The key is singular, unlike the folder's name.
    return user_dir(*this, "XDG_DOWNLOAD_DIR", "Downloads");
}

std::filesystem::path LinuxKnownFolders::temp() const {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        // An empty value counts as unset and lets the next variable decide.
        if (value != nullptr && *value != '\0') return value;
    }
    return "/tmp";
}

}  // namespace mt::platform::linux_impl
