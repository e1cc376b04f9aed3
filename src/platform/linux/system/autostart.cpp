/*
 * Switches launch at login on and off by writing, reading and deleting one desktop entry file. The
 * file itself is the state: nothing is cached, so each call works out the path through
 * entry_path() and goes to the disk again. Enabling writes a whole new entry, disabling deletes
 * it, and the query takes a present entry as on unless one of its lines switches it off. Failures
 * come back as text for the caller.
 */
#include "platform/linux/system/autostart.h"

#include "platform/linux/system/known_folders.h"
#include "platform/posix/secret_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mt::platform::linux_impl {
namespace {

// Quotes one argument of a desktop entry's Exec key: inside double quotes, the characters
// '"', '`', '$' and '\' take a backslash; the key's own escaping doubles every backslash again.
std::string exec_quote(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Second pass, over the quoted text: /opt/a$b is "/opt/a\$b" after the first pass and
    // "/opt/a\\$b" after this one. A single backslash in the path ends up as four, so the order of
    // the passes matters.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    // A '%' would be read as a field code.
    std::string out;
    for (char c : escaped) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Desktop entry values are single lines.
std::string one_line(const std::string& text) {
    // A line break left in the value would end it, and the rest would be read as a line of its
    // own. Each break character becomes one space, so "\r\n" leaves two.
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

}  // namespace

LinuxAutostart::LinuxAutostart(std::string identifier, std::string product_name,
                               std::filesystem::path executable,
                               std::optional<std::filesystem::path> folder)
    : identifier_(std::move(identifier)),
      product_name_(std::move(product_name)),
      executable_(std::move(executable)),
      folder_(std::move(folder)) {}

std::expected<std::filesystem::path, std::string> LinuxAutostart::entry_path() const {
    std::filesystem::path folder;
    if (folder_) {
        folder = *folder_;
    } else {
        auto config = LinuxKnownFolders().config_home();
        if (!config) return std::unexpected(config.error());
        folder = *config / "autostart";
    }
    // The suffix is appended as text, so an identifier with dots in it, such as "a.b", keeps them
    // all and gives "a.b.desktop".
    return folder / (identifier_ + ".desktop");
}

std::expected<bool, std::string> LinuxAutostart::is_enabled() const {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    bool exists = std::filesystem::is_regular_file(*path, ec);
    // A missing file may be reported through `ec` too; that means "not enabled", not a failed
    // check.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return std::unexpected("Could not check " + path->string() + ": " + ec.message());
    }
    if (!exists) return false;
    // An entry the user switched off in the desktop's settings stays in place, hidden.
    std::ifstream in(*path);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

std::expected<void, std::string> LinuxAutostart::enable() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec)
        return std::unexpected("Could not create " + path->parent_path().string() + ": " +
                               ec.message());
    // The entry is built from nothing rather than edited, so a "Hidden=true" left in an older one
    // is gone afterwards and is_enabled() answers true again.
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << one_line(product_name_) << "\n"
          << "Exec=" << exec_quote(executable_.string()) << " --autostart\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    if (auto written = replace_private_file(*path, entry.str()); !written) {
        return std::unexpected("Could not write " + path->string() + ": " + written.error());
    }
    return {};
}

std::expected<void, std::string> LinuxAutostart::disable() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    std::filesystem::remove(*path, ec);
    if (ec) return std::unexpected("Could not remove " + path->string() + ": " + ec.message());
    return {};
}

}  // namespace mt::platform::linux_impl
