/*
 * Runs a voice command in two stages. First its steps are expanded into pastes, key presses and
 * pauses, which settles missing shortcuts and forbidden keys before any input is sent. Then the
 * target window is brought forward and the actions are played in order, with checks that the same
 * window is still in front and that the clipboard still holds this run's text. The first text must
 * already be on the clipboard when the replay starts; later ones are written during the run, and
 * the clipboard restore is started at the end.
 */
#include "services/voice_commands/voice_command_replay.h"

#include "platform/synthetic_input.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/delivery.h"
#include "services/text_insertion/insertion.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"
#include "services/voice_commands/voice_command_rules.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace ti = text_insertion;
using namespace std::chrono_literals;

constexpr std::string_view kOtherAppInFront = "Stopped: another app came to the front.";
constexpr std::string_view kClipboardChanged = "Stopped: the clipboard changed while the command ran.";

// Stored values are brought into range rather than refused: 0 presses become 1, and counts or
// waits above their maximum are cut to it. An unknown key, or a shortcut that is gone or switched
// off, is an error that ends the whole expansion.
std::expected<ReplayAction, std::string> expand_step(const VoiceCommandStep& step,
                                                     const std::vector<ExpanderSnippet>& snippets,
                                                     const cleanup::ClipboardTextReader& read) {
    if (const auto* text = std::get_if<TextStep>(&step)) {
        return PasteText{cleanup::expand_snippet_placeholders(text->text, read)};
    }
    if (const auto* key = std::get_if<KeyStep>(&step)) {
        const auto chord = parse_key_chord(key->key);
        if (!chord) return std::unexpected("This command presses a key that is not allowed.");
        return PressChord{*chord, std::clamp<std::uint32_t>(key->times, 1, kMaxKeyPresses)};
    }
    if (const auto* wait = std::get_if<WaitStep>(&step)) {
        return Pause{std::min(wait->ms, kMaxWaitMs)};
    }
    // The three other step kinds have returned by now; std::get would throw on anything but a
    // shortcut step.
    const std::string& trigger = std::get<ShortcutStep>(step).trigger;
    const auto snippet = std::ranges::find(snippets, trigger, &ExpanderSnippet::trigger);
    if (snippet == snippets.end()) {
        return std::unexpected(fmt::format(
            "The text shortcut {} no longer exists. Edit the command in Settings, Voice Commands.",
            trigger));
    }
    if (!snippet->enabled) {
        return std::unexpected(
            fmt::format("The text shortcut {} is switched off, so the command did not run.", trigger));
    }
    return PasteText{cleanup::expand_snippet_placeholders(snippet->expansion, read)};
}

// One run: the window it must stay in, the clipboard it expects and its pastes so far.
struct Replay {
    ti::Insertion& insertion;
    std::uint32_t expected_pid = 0;
    std::uint64_t expected_window = 0;
    // Must be set when a run pastes more than one text, since the later writes compare its paste
    // id with the pending restore.
    std::optional<ti::PreparedPaste> prepared;
    // The clipboard's sequence number after this run's latest write. A different number means that
    // someone else has written since; without a value the first paste goes unchecked.
    std::optional<std::uint32_t> expected_sequence;
    // Empty until the first paste, which is how paste() tells the prepared text from later ones.
    std::optional<std::chrono::steady_clock::time_point> last_paste;
    bool input_sent = false;

    // Both must match: another window of the same process counts as a different target.
    bool target_in_front() const {
        const auto front = ti::foreground_app(insertion);
        return front && front->pid == expected_pid && front->window == expected_window;
    }

    // Before the first key reaches the field: "scratch that" may no longer undo an older
    // dictation there.
    void before_input() {
        if (!input_sent) ti::clear_last_dictation_record(insertion);
        input_sent = true;
    }

    // The window is checked before each press, not once per step, so a switch halfway through five
    // presses stops the rest. Presses already sent are not taken back.
    std::expected<void, std::string> press(const PressChord& press) {
        for (std::uint32_t i = 0; i < press.count; ++i) {
            if (!target_in_front()) return std::unexpected(std::string(kOtherAppInFront));
            before_input();
            send_key_chord(insertion, press.chord);
            insertion.pacing.sleep_for(40ms);
        }
        return {};
    }

    // A later text replaces the first on the clipboard only while the pending restore is still
    // this run's and nobody else wrote to the clipboard since.
    bool write_later_text(const std::string& text) {
        // Held from the check to the noted write, so the pending restore cannot be changed under
        // this lock in between.
        std::lock_guard lock(insertion.clipboard.pending_mutex);
        auto& pending = insertion.clipboard.pending;
        const std::uint32_t current = insertion.platform.clipboard.sequence_number();
        if (!pending.armed || pending.paste_counter != prepared->paste_id ||
            (pending.sequence_after_write && *pending.sequence_after_write != current)) {
            return false;
        }
        if (!ti::set_clipboard(insertion, text, true)) return false;
        // Records the new write as this run's own; the sequence number read back on the next line
        // is what later checks and the final restore go by.
        ti::note_own_write(insertion, pending);
        expected_sequence = pending.sequence_after_write;
        return true;
    }

    // The first paste does not use its text argument: it sends Ctrl+V for what was put on the
    // clipboard beforehand. Later pastes write their text first.
    std::expected<void, std::string> paste(const PasteText& paste) {
        if (!target_in_front()) return std::unexpected(std::string(kOtherAppInFront));
        if (!last_paste) {
            if (expected_sequence &&
                insertion.platform.clipboard.sequence_number() != *expected_sequence) {
                return std::unexpected(std::string(kClipboardChanged));
            }
        } else {
            const auto since = insertion.pacing.now() - *last_paste;
            // Pastes are kept at least a second apart, because the next write replaces the text
            // the previous paste may still be reading. If 300 ms have passed, this sleeps for the
            // other 700.
            if (since < 1s) insertion.pacing.sleep_for(1s - since);
            if (!write_later_text(paste.text)) return std::unexpected(std::string(kClipboardChanged));
            insertion.pacing.sleep_for(30ms);
        }
        // Asked again because the waits above leave time for another app to come forward.
        if (!target_in_front()) return std::unexpected(std::string(kOtherAppInFront));
        before_input();
        const auto& clipboard = insertion.platform.clipboard;
        // Both readings must be taken before Ctrl+V: they are the starting point for noticing the
        // application's read, which could otherwise already be included.
        const std::optional<std::uint64_t> reads_before = clipboard.own_content_reads();
        const std::uint32_t sequence = clipboard.sequence_number();
        ti::send_ctrl_v(insertion);
        last_paste = insertion.pacing.now();
        // Where the application reads the text only when it gets to the paste (X), the next step
        // waits for that read: on a busy machine a key sent 80 ms after the paste reached the
        // field before the text did, and the text landed after it.
        ti::wait_for_paste_read(insertion, reads_before, sequence);
        insertion.pacing.sleep_for(80ms);
        return {};
    }

    // A pause does not look at the window; a switch during it is noticed by the next press or
    // paste.
    std::expected<void, std::string> run(const ReplayAction& action) {
        if (const auto* pause = std::get_if<Pause>(&action)) {
            insertion.pacing.sleep_for(std::chrono::milliseconds(pause->ms));
            return {};
        }
        if (const auto* chord = std::get_if<PressChord>(&action)) return press(*chord);
        return paste(std::get<PasteText>(action));
    }
};

}  // namespace

// All or nothing: one failing step discards the actions gathered so far. Placeholders are filled
// in here, so clipboard text is read before the replay changes the clipboard.
std::expected<std::vector<ReplayAction>, std::string> expand_voice_command_steps(
    const std::vector<VoiceCommandStep>& steps, const std::vector<ExpanderSnippet>& snippets,
    const cleanup::ClipboardTextReader& read_clipboard) {
    std::vector<ReplayAction> actions;
    actions.reserve(steps.size());
    for (const VoiceCommandStep& step : steps) {
        auto action = expand_step(step, snippets, read_clipboard);
        if (!action) return std::unexpected(std::move(action.error()));
        const auto* text = std::get_if<PasteText>(&*action);
        // An empty text gets no action, so the first paste in the list is the first text that has
        // content.
        if (text && text->text.empty()) continue;
        actions.push_back(std::move(*action));
    }
    return actions;
}

// Sends the chord as one batch, with modifiers pressed before the main key and released after it
// in reverse order. Ctrl+B gives four events: Ctrl down, B down, B up, Ctrl up. Six is the most,
// with both modifiers, which is the size of the array. Only the main key carries the extended
// flag.
void send_key_chord(text_insertion::Insertion& insertion, const KeyChord& chord) {
    using platform::SyntheticKey;
    std::array<SyntheticKey, 6> batch{};
    std::size_t size = 0;
    if (chord.primary) batch[size++] = {.virtual_key = kControlVirtualKey};
    if (chord.shift) batch[size++] = {.virtual_key = kShiftVirtualKey};
    batch[size++] = {.virtual_key = chord.virtual_key, .extended = chord.extended};
    batch[size++] = {.virtual_key = chord.virtual_key, .key_up = true, .extended = chord.extended};
    if (chord.shift) batch[size++] = {.virtual_key = kShiftVirtualKey, .key_up = true};
    if (chord.primary) batch[size++] = {.virtual_key = kControlVirtualKey, .key_up = true};
    ti::send_keys(insertion, std::span(batch.data(), size));
}

std::expected<void, std::string> replay_voice_command(
    text_insertion::Insertion& insertion, const text_insertion::ForegroundApp& target,
    const std::vector<ReplayAction>& actions,
    const std::optional<text_insertion::PreparedPaste>& prepared) {
    if (!ti::activate_app_window(insertion, target)) {
        if (prepared) {
            // Nothing was pasted, so the clipboard is given back here instead of through the
            // restore that follows a run.
            ti::restore_clipboard_after_paste(insertion, prepared->paste_id,
                                              prepared->sequence_after_write);
        }
        return std::unexpected(
            fmt::format("Could not switch back to {}, so the command did not run.", target.name));
    }
    insertion.pacing.sleep_for(120ms);
    Replay replay{.insertion = insertion, .expected_pid = target.pid, .expected_window = target.window,
                  .prepared = prepared};
    // The process may have brought another of its windows forward; that one is the field's.
    if (const auto front = ti::foreground_app(insertion); front && front->pid == target.pid) {
        replay.expected_window = front->window;
    }
    if (prepared) replay.expected_sequence = prepared->sequence_after_write;

    // Starts out as success, so an empty list of actions succeeds.
    std::expected<void, std::string> outcome;
    for (const ReplayAction& action : actions) {
        outcome = replay.run(action);
        if (!outcome) break;
    }
    // Reached after a stopped run as well, so the user's clipboard is not forgotten. The sequence
    // number is that of the last text written, or the prepared one if none is known.
    if (prepared) {
        ti::start_restore_after_paste(
            insertion, {prepared->paste_id, replay.expected_sequence.value_or(prepared->sequence_after_write)});
    }
    return outcome;
}

}  // namespace mt::services
