#include "commands/command_table.h"

#include <iterator>

namespace mt::commands {

CommandTable::CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {
    by_name_.reserve(entries_.size());
    for (const auto& entry : entries_) by_name_.emplace(entry.name, &entry);
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

const CommandTable& command_table() {
    static const CommandTable table = [] {
        std::vector<CommandEntry> all;
        for (auto area : {shell_commands, history_commands, audio_commands, speech_engine_commands,
                          engine_management_commands, take_commands, correction_commands,
                          text_insertion_commands, dictionary_commands, expander_commands,
                          pack_commands, vocab_import_commands, voice_command_commands,
                          file_import_commands, backup_commands, support_commands}) {
            auto entries = area();
            all.insert(all.end(), std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(entries.end()));
        }
        return CommandTable(std::move(all));
    }();
    return table;
}

}  // namespace mt::commands
