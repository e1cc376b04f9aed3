#pragma once
// The structure of a MyCommands export as far as the import looks at it, read with the
// program's tolerant pull reader (so unknown references stay as written and no entity can
// expand). At most 32 open elements and 20,000 commands.

#include "services/dragon_commands/dragon_command.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::dragon {

inline constexpr std::size_t kMaxDragonCommands = 20'000;
inline constexpr std::size_t kMaxOpenElements = 32;

inline constexpr std::string_view kDamagedMessage =
    "This commands file looks damaged or cut off before its end. Export your commands from Dragon "
    "again (Command Browser, Manage, Export, XML) and choose the new file.";

struct ParsedMyCommands {
    std::vector<DragonCommand> commands;  // in the order their elements close
    std::uint64_t lists = 0;
};

// `text` begins at the document's first '<'.
std::expected<ParsedMyCommands, std::string> parse_my_commands_xml(std::string_view text);

// The encoding the declaration names within the first 300 characters, exactly as written.
std::optional<std::string> xml_declared_encoding(std::string_view text);

}  // namespace mt::services::dragon
