#pragma once
// The command table: every command the pages can call, by exact name.

#include "commands/command.h"

#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mt::commands {

class CommandTable {
  public:
    explicit CommandTable(std::vector<CommandEntry> entries);

    // The entry whose name equals `name` byte for byte, or null.
    const CommandEntry* find(std::string_view name) const;
    std::span<const CommandEntry> entries() const { return entries_; }

  private:
    std::vector<CommandEntry> entries_;
    std::unordered_map<std::string_view, const CommandEntry*> by_name_;
};

// The program's table, built once from the entries of every area.
const CommandTable& command_table();

// The entries of each area, one file each (src/commands/<area>_commands.cpp).
std::vector<CommandEntry> shell_commands();
std::vector<CommandEntry> history_commands();
std::vector<CommandEntry> audio_commands();
std::vector<CommandEntry> speech_engine_commands();
std::vector<CommandEntry> engine_management_commands();
std::vector<CommandEntry> take_commands();
std::vector<CommandEntry> correction_commands();
std::vector<CommandEntry> text_insertion_commands();
std::vector<CommandEntry> dictionary_commands();
std::vector<CommandEntry> expander_commands();
std::vector<CommandEntry> pack_commands();
std::vector<CommandEntry> vocab_import_commands();
std::vector<CommandEntry> voice_command_commands();
std::vector<CommandEntry> file_import_commands();
std::vector<CommandEntry> backup_commands();
std::vector<CommandEntry> support_commands();

}  // namespace mt::commands
