#pragma once
// One command of a Dragon "MyCommands" export, as read, and the reader's whole result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::services::dragon {

struct DragonCommand {
    std::string name;
    std::string group;
    std::string description;
    std::string states;
    std::string scope_kind = "global";  // "global", "application", "window" or as written
    std::string application;
    std::string application_name;
    std::string window_title;
    std::string type;    // Dragon's command type
    std::string script;  // a Step-by-step command's script
    std::optional<std::string> plain_text;
    std::optional<std::string> rich_text;
    bool enabled = true;
    friend bool operator==(const DragonCommand&, const DragonCommand&) = default;
};

struct DragonCommandsFile {
    std::vector<DragonCommand> commands;
    std::uint64_t lists = 0;
    std::string encoding;  // the label the bytes were decoded with
    std::optional<std::string> declared_encoding;
};

}  // namespace mt::services::dragon
