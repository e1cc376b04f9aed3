/*
 * Maps decoded speech to a take command. phrase_command brings the text into normal form and looks
 * for a table row with the same state and the same whole phrase, so extra words around a phrase
 * make it no command.
 */
#include "services/wake_listener/command_phrases.h"

#include "base/text/unicode.h"

#include <array>

namespace mt::services::wake_listener {
namespace {

// The state is part of the key: "go to sleep" has a row for Recording and one for Paused, and
// means nothing while Idle. A phrase must be written in the normal form, or it can never match.
struct PhraseRow {
    TakeState state;
    std::string_view phrase;
    WakeCommand command;
};

// The accepted phrases with the mis-hearings the base model is known to make of them.
constexpr std::array kPhrases{
    PhraseRow{TakeState::Idle, "wake up", WakeCommand::Start},
    PhraseRow{TakeState::Recording, "go to sleep", WakeCommand::Stop},
    PhraseRow{TakeState::Recording, "pause recording", WakeCommand::Pause},
    PhraseRow{TakeState::Recording, "pause record it", WakeCommand::Pause},
    PhraseRow{TakeState::Recording, "pause recorded", WakeCommand::Pause},
    PhraseRow{TakeState::Recording, "paul's recording", WakeCommand::Pause},
    PhraseRow{TakeState::Paused, "go to sleep", WakeCommand::Stop},
    PhraseRow{TakeState::Paused, "resume recording", WakeCommand::Resume},
    PhraseRow{TakeState::Paused, "resume recorded", WakeCommand::Resume},
};

}  // namespace

std::string_view wake_command_name(WakeCommand command) {
    switch (command) {
        case WakeCommand::Start: return "Start";
        case WakeCommand::Stop: return "Stop";
        case WakeCommand::Pause: return "Pause";
        case WakeCommand::Resume: return "Resume";
    }
    // Reached only by a value outside the enumeration.
    return "Start";
}

std::string normalize_command_phrase(std::string_view text) {
    const std::string lowered = base::text::to_lower(text);
    std::string out;
    out.reserve(lowered.size());
    // A separator is only remembered, and its space is written when the next kept character
    // arrives. Runs therefore shrink to one space and the ends get none: " Go, to  sleep!" becomes
    // "go to sleep".
    bool pending_space = false;
    for (std::size_t i = 0; i < lowered.size();) {
        const auto c = base::text::decode_at(lowered, i);
        if (base::text::is_alphanumeric(c.cp) || c.cp == U'\'') {
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            out.append(lowered, i, c.size);
        } else {
            pending_space = true;
        }
        // Advances by the whole encoded character, so the next decode starts on a character
        // boundary.
        i += c.size;
    }
    return out;
}

std::optional<WakeCommand> phrase_command(std::string_view text, TakeState state) {
    const std::string normal = normalize_command_phrase(text);
    for (const auto& row : kPhrases) {
        if (row.state == state && row.phrase == normal) return row.command;
    }
    return std::nullopt;
}

}  // namespace mt::services::wake_listener
