#pragma once
// Reading the file the user chose as a Dragon commands export: every check that leads to a
// message saying what went wrong and how to export correctly, then the decoding and the XML.
// Blocking; run on the blocking pool. Never touches the database.

#include "services/dragon_commands/dragon_command.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mt::services::dragon {

inline constexpr std::uint64_t kMaxDragonFileBytes = 50ull * 1024 * 1024;

// `file_name` is the path's last component; only its extension is looked at.
std::expected<DragonCommandsFile, std::string> read_dragon_commands_file(const std::string& path,
                                                                         std::string_view file_name);

}  // namespace mt::services::dragon
