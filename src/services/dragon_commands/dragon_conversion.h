#pragma once
// What the import makes of each command of a Dragon export: an auto-text becomes a text
// shortcut, a Step-by-step command a voice command, anything else is listed with the reason it
// is not brought across. Pure once the names already taken have been read.

#include "services/database/stored_records.h"
#include "services/dragon_commands/dragon_command.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mt::services {
class Database;
}

namespace mt::services::dragon {

struct ExistingNames {
    std::vector<std::string> spoken_names;  // normal forms
    std::vector<std::string> phrases;       // phrase normal forms
    std::unordered_set<std::string> triggers;  // lower-cased
};

enum class DragonItemStatus { Ready, Duplicate, NotImported };
enum class DragonItemTarget { TextShortcut, VoiceCommand, None };

struct DragonShortcutDraft {
    std::string trigger;
    std::string spoken_name;
    std::string expansion;
    std::vector<std::string> fields;
};

struct DragonCommandDraft {
    std::string phrase;
    std::vector<VoiceCommandStep> steps;
};

struct DragonImportItem {
    std::uint64_t id = 0;
    std::string name;
    std::string group;
    std::string description;
    std::string scope_kind;
    std::string application;
    std::string application_name;
    std::string window_title;
    std::string dragon_type;
    std::string type_label;
    bool enabled = true;
    DragonItemStatus status = DragonItemStatus::Ready;
    DragonItemTarget target = DragonItemTarget::None;
    std::optional<std::string> reason;
    std::vector<std::string> warnings;
    bool default_selected = false;
    bool review_first = false;
    std::optional<DragonShortcutDraft> shortcut;
    std::optional<DragonCommandDraft> command;
};

// The spoken names, phrases and triggers in use; the caller holds the database lock.
std::expected<ExistingNames, std::string> load_existing_names(Database& database);

// One item per command, in the same order.
std::vector<DragonImportItem> convert_dragon_commands(const std::vector<DragonCommand>& commands,
                                                      const ExistingNames& existing);

// "/" and the name's words joined by "-" within 32 characters, made unique in `register_`.
std::string make_dragon_trigger(std::string_view name, std::unordered_set<std::string>& register_);

}  // namespace mt::services::dragon
