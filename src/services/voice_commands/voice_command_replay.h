#pragma once
// Replaying a voice command in another application: its stored steps made ready to run, and
// the run itself, which pastes texts through the clipboard with Ctrl+V and presses key chords,
// stopping as soon as another window comes to the front or someone else changes the clipboard.

#include "services/cleanup/snippet_fields.h"
#include "services/database/stored_records.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/foreground_app.h"
#include "services/voice_commands/voice_command_keys.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mt::services::text_insertion {
struct Insertion;
}

namespace mt::services {

struct PasteText {
    std::string text;  // never empty
    friend bool operator==(const PasteText&, const PasteText&) = default;
};
struct PressChord {
    KeyChord chord;
    std::uint32_t count = 1;  // 1 to 10
    friend bool operator==(const PressChord&, const PressChord&) = default;
};
struct Pause {
    std::uint64_t ms = 0;  // at most 3000
    friend bool operator==(const Pause&, const Pause&) = default;
};
using ReplayAction = std::variant<PasteText, PressChord, Pause>;

// The steps with placeholders expanded now (so "%clipboard%" is the clipboard before the command
// touches it), shortcuts replaced by their expansions and counts brought into range; texts that
// come out empty are dropped. A message when a key is not allowed or a shortcut is gone or off.
std::expected<std::vector<ReplayAction>, std::string> expand_voice_command_steps(
    const std::vector<VoiceCommandStep>& steps, const std::vector<ExpanderSnippet>& snippets,
    const cleanup::ClipboardTextReader& read_clipboard);

// One chord as one batch: modifiers down, the main key down and up, modifiers up.
void send_key_chord(text_insertion::Insertion& insertion, const KeyChord& chord);

// Brings `target` to the front and runs the actions; `prepared` is the clipboard write of the
// first text (none when there is no text). The clipboard is given back afterwards. A message
// when the run could not start or stopped early.
std::expected<void, std::string> replay_voice_command(
    text_insertion::Insertion& insertion, const text_insertion::ForegroundApp& target,
    const std::vector<ReplayAction>& actions,
    const std::optional<text_insertion::PreparedPaste>& prepared);

}  // namespace mt::services
