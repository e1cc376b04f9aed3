#pragma once
// The notice of a launch that did not exit cleanly: "unclean_exit.<edition>.pending" in the log
// folder, one per edition, shown by the main window until the user dismisses it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

struct UncleanExitNotice {
    std::string version;  // "unknown" when the file does not name it
    std::uint64_t started_unix = 0;
};

std::filesystem::path unclean_exit_notice_path(const std::filesystem::path& log_folder,
                                               std::string_view edition);

// None when the file is missing, unreadable or not valid UTF-8.
std::optional<UncleanExitNotice> read_unclean_exit_notice(const std::filesystem::path& log_folder,
                                                          std::string_view edition);

// Replaces the edition's notice; errors ignored.
void write_unclean_exit_notice(const std::filesystem::path& log_folder, std::string_view edition,
                               const UncleanExitNotice& notice, std::uint64_t detected_unix);

// Deletes the edition's notice; every failure, a missing file included, is ignored.
void clear_unclean_exit_notice(const std::filesystem::path& log_folder, std::string_view edition);

// An unsigned decimal with an optional leading "+" and nothing else.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace mt::services
