// The expansion worker: one short-lived thread per match erases the trigger with Backspaces,
// pastes the filled expansion through the clipboard and puts the user's clipboard back. Every
// keystroke it sends is checked first against the window, the screen lock, held modifiers and
// keys typed since the match, so that it never erases or pastes into the wrong place.

#include "base/logging.h"
#include "platform/synthetic_input.h"
#include "services/cleanup/snippet_fields.h"
#include "services/shortcuts/global_expander.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"

#include <array>

namespace mt::services::shortcuts {
namespace {

using namespace std::chrono_literals;
namespace ti = text_insertion;

constexpr auto kSettleDelay = 30ms;
constexpr auto kBackspacePause = 1ms;
constexpr auto kBackspaceSettle = 8ms;
constexpr auto kPasteDelay = 30ms;
constexpr auto kRestoreDelay = 150ms;
constexpr auto kModifierRelease = 500ms;

// Presses and releases `key`, tagged, in one call.
void send_key(ti::Insertion& insertion, std::uint16_t key) {
    const std::array<platform::SyntheticKey, 2> press = {{{key, 0, false, false}, {key, 0, true, false}}};
    ti::send_keys(insertion, press);
}

}  // namespace

void GlobalExpander::replace_trigger_via_clipboard(const TypedMatch& match) {
    ti::Insertion& insertion = parts_.insertion;
    state_.clear_buffer();
    struct ClearWhenDone {
        std::atomic<bool>& flag;
        ~ClearWhenDone() { flag.store(false); }
    } clear_when_done{state_.expansion_in_progress};

    const auto same_window = [&] { return insertion.platform.windows.foreground_window() == match.window; };
    // What keeps the keystrokes from going out now; none when they may.
    const auto refusal = [&](bool keys_typed_count) -> std::optional<std::string_view> {
        if (!same_window()) return "another window is in front";
        if (ti::is_screen_locked(insertion)) return "the screen is locked";
        if (!ti::wait_for_modifiers_released(insertion, kModifierRelease)) return "a modifier key is held";
        if (keys_typed_count && state_.keys_since_match.load() != 0) return "a key was typed meanwhile";
        return std::nullopt;
    };
    // Every road that leaves the trigger as typed hands the swallowed key on.
    const auto leave_as_typed = [&] {
        if (match.swallowed_key && same_window()) send_key(insertion, *match.swallowed_key);
    };

    insertion.pacing.sleep_for(kSettleDelay);
    const std::string paste_text =
        cleanup::expand_snippet_placeholders(match.expansion, [&] {
            return ti::read_clipboard_text(insertion).value_or(std::string());
        }) + match.suffix;
    if (auto refused = refusal(false)) {
        log::info(kExpanderLogTarget, "[GlobalExpander] Expansion not made ({}); trigger left as typed", *refused);
        return leave_as_typed();
    }

    auto snapshot = ti::snapshot_clipboard(insertion);
    if (!snapshot) {
        log::warn(kExpanderLogTarget, "[GlobalExpander] Could not read the clipboard; trigger left as typed");
        return leave_as_typed();
    }
    if (snapshot->incomplete) {
        log::warn(kExpanderLogTarget,
                  "[GlobalExpander] The clipboard holds content that cannot be saved; trigger left as typed");
        return leave_as_typed();
    }
    if (!ti::set_clipboard(insertion, paste_text, true)) {
        (void)ti::restore_clipboard_snapshot(insertion, snapshot->entries);
        log::error(kExpanderLogTarget,
                   "[GlobalExpander] Could not put the expansion on the clipboard; trigger left as typed");
        return leave_as_typed();
    }
    auto& clipboard = insertion.platform.clipboard;
    const std::uint32_t sequence = clipboard.sequence_number();
    // The user's clipboard comes back unless someone else wrote to it since the expansion did.
    const auto put_clipboard_back = [&] {
        if (clipboard.sequence_number() != sequence) {
            log::info(kExpanderLogTarget, "[GlobalExpander] Clipboard changed during expansion; not restoring");
        } else if (!ti::restore_clipboard_snapshot(insertion, snapshot->entries)) {
            log::warn(kExpanderLogTarget, "[GlobalExpander] Could not restore the previous clipboard");
        }
    };

    if (auto refused = refusal(true)) {
        put_clipboard_back();
        log::info(kExpanderLogTarget, "[GlobalExpander] Expansion not made ({}); trigger left as typed", *refused);
        return leave_as_typed();
    }
    for (std::size_t i = 0; i < match.erase_count; ++i) {
        send_key(insertion, platform::kVkBack);
        insertion.pacing.sleep_for(kBackspacePause);
        insertion.pacing.sleep_for(kBackspaceSettle);
    }
    insertion.pacing.sleep_for(kPasteDelay);
    const std::optional<std::uint64_t> reads_before = clipboard.own_content_reads();
    ti::send_ctrl_v(insertion);
    if (match.swallowed_key && same_window()) send_key(insertion, *match.swallowed_key);
    insertion.pacing.sleep_for(kRestoreDelay);
    ti::wait_for_paste_read(insertion, reads_before, sequence);
    put_clipboard_back();
}

}  // namespace mt::services::shortcuts
