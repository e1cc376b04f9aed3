/*
 * Builds a voice command from a JSON object, stopping with a readable message at the first member
 * that does not fit. Text members go through one helper, steps through the shared step reader, and
 * the enabled flag is checked here.
 */
#include "services/voice_commands/voice_command_json.h"

#include "services/database/voice_command_steps.h"

#include <fmt/format.h>

namespace mt::services {
namespace {

// Optional covers absence only: a member that is present but not a string, null included, is an
// error even when it is not required.
std::expected<std::string, std::string> text_member(const nlohmann::json& object,
                                                    const char* name, bool required) {
    const auto found = object.find(name);
    if (found == object.end()) {
        if (required) return std::unexpected(fmt::format("missing field `{}`", name));
        return std::string();
    }
    if (!found->is_string()) {
        return std::unexpected(fmt::format("invalid type for `{}`: expected a string", name));
    }
    return found->get<std::string>();
}

}  // namespace

std::expected<VoiceCommand, std::string> read_voice_command(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected("invalid type: expected a voice command object");
    VoiceCommand command;
    auto id = text_member(value, "id", false);
    auto phrase = text_member(value, "phrase", true);
    auto created_at = text_member(value, "created_at", false);
    auto updated_at = text_member(value, "updated_at", false);
    // All four are read before any is judged, so with several bad members the message is for the
    // first in this order.
    for (auto* member : {&id, &phrase, &created_at, &updated_at}) {
        if (!*member) return std::unexpected(member->error());
    }
    command.id = std::move(*id);
    command.phrase = std::move(*phrase);
    command.created_at = std::move(*created_at);
    command.updated_at = std::move(*updated_at);

    const auto steps = value.find("steps");
    if (steps == value.end()) return std::unexpected("missing field `steps`");
    auto read = read_voice_command_steps(*steps);
    if (!read) return std::unexpected(read.error().message);
    command.steps = std::move(*read);

    // When the member is absent the record keeps its own default; a present null is refused like
    // any other non-boolean.
    if (const auto enabled = value.find("enabled"); enabled != value.end()) {
        if (!enabled->is_boolean()) {
            return std::unexpected("invalid type for `enabled`: expected a boolean");
        }
        command.enabled = enabled->get<bool>();
    }
    return command;
}

}  // namespace mt::services
