/*
 * Looks a trimmed, lower-cased key name up in the fixed key table by exact id, so "ctrl+b" finds
 * nothing while "Primary+B" does.
 */
#include "services/voice_commands/voice_command_keys.h"

#include "base/text/unicode.h"

#include <string>

namespace mt::services {

std::optional<KeyChord> parse_key_chord(std::string_view name) {
    const std::string id = base::text::to_lower(base::text::trim_white_space(name));
    for (const VoiceCommandKey& key : kVoiceCommandKeys) {
        if (key.id == id) return KeyChord{key.primary, key.shift, key.virtual_key, key.extended};
    }
    return std::nullopt;
}

}  // namespace mt::services
