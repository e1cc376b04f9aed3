// The main window's "Paste to App": the text into the application the user worked in before,
// with the program's own windows out of the way and the main window shown again afterwards.
#include "base/logging.h"
#include "services/text_insertion/chosen_text_pastes.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/delivery.h"
#include "services/text_insertion/field_snapshot.h"
#include "services/text_insertion/insertion_messages.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"
#include "services/text_insertion/text_typing.h"
#include "services/text_insertion/word_spacing.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using namespace std::chrono_literals;

std::unexpected<std::string> screen_locked() {
    return std::unexpected(std::string(kScreenLockedNotPasted));
}

// Apart from a word the field ends in, as every paste: the clipboard is written again with the
// space, and the restore waits for that content instead. Written not, the text goes unspaced.
void lead_with_space_where_needed(Insertion& insertion, const ForegroundApp& target,
                                  std::uint32_t sequence_after_write, std::string_view text) {
    const auto field = read_focused_field_state(insertion, target.pid, std::nullopt);
    if (!leads_with_space(insertion, target, text, field, "in-app paste")) return;
    if (!keep_on_clipboard(insertion, " " + std::string(text))) {
        log::warn(kLogTarget, "in-app paste: the clipboard could not be written with the space");
        return;
    }
    retie_in_app_restore(insertion, sequence_after_write,
                         insertion.platform.clipboard.sequence_number());
}

Delivery paste_into_previous_app(Insertion& insertion, const ForegroundApp& target,
                                   std::uint32_t sequence_after_write, std::string_view text,
                                   PasteRoad road) {
    insertion.pacing.sleep_for(100ms);
    if (!activate_app_window(insertion, target)) {
        log::info(kLogTarget, "in-app paste: activated=false, no keystroke sent");
        return Delivery::NotActivated;
    }
    log::debug(kLogTarget, "Pasting to app: {}", target.name);
    insertion.pacing.sleep_for(150ms);
    const auto front = foreground_app(insertion);
    log::info(kLogTarget,
              "in-app paste: activated=true frontmost_matches={} count after write={} before "
              "keystroke={}",
              front && front->pid == target.pid, sequence_after_write,
              insertion.platform.clipboard.sequence_number());
    if (is_screen_locked(insertion)) {
        log::info(kLogTarget, "in-app paste: screen locked, no keystroke sent");
        return Delivery::ScreenLocked;
    }
    lead_with_space_where_needed(insertion, target, sequence_after_write, text);
    if (!send_paste_keys(insertion, road == PasteRoad::CtrlShiftV)) {
        log::warn(kLogTarget, "in-app paste: the paste keystroke did not reach {}", target.name);
        return Delivery::NotTaken;
    }
    note_delivered_text(insertion, target, text);
    blank_check_after_paste(insertion, text, target.pid, "in-app");
    // The target reads the clipboard before the page restores it.
    insertion.pacing.sleep_for(1s);
    return Delivery::Delivered;
}

// Where no paste keystroke reaches the target the text is typed whole (the clipboard left as
// the page saved it).
Delivery type_into_previous_app(Insertion& insertion, const ForegroundApp& target,
                                 std::string_view text) {
    insertion.pacing.sleep_for(100ms);
    const Delivery typed = type_text_whole(insertion, target, text);
    log::info(kLogTarget, "in-app paste: typed into {}: {}", target.name, typed == Delivery::Delivered);
    if (typed == Delivery::Delivered) blank_check_after_paste(insertion, text, target.pid, "in-app");
    return typed;
}

// Hides the overlay and, after a shortcut take, the main window (noting where it stood);
// answers whether the main window was hidden.
bool clear_the_way(Insertion& insertion, bool shortcut_take) {
    auto& shell = insertion.shell;
    if (shell.window_exists("overlay")) shell.hide_window("overlay");
    if (!shortcut_take || !shell.window_exists("main")) return false;
    const auto visible = shell.window_visible("main");
    if (!visible || !*visible) return false;
    if (auto position = shell.outer_position("main")) shell.note_main_window_position(*position);
    shell.hide_window("main");
    return true;
}

}  // namespace

std::expected<void, std::string> paste_to_previous_app(Insertion& insertion, std::string_view text,
                                                       bool from_take) {
    const bool locked_during_take =
        from_take && insertion.flags.screen_locked_during_take->exchange(false);
    if (locked_during_take || is_screen_locked(insertion)) {
        log::info(kLogTarget, "[Paste] screen locked, text not pasted");
        return screen_locked();
    }
    auto lock = insertion.paste_lock.acquire();
    clear_last_dictation_record(insertion);

    const bool shortcut_take = insertion.flags.system_recording->load();
    auto target = get_take_paste_target(insertion);
    if (!target) target = insertion.targets.previous_app.get();
    set_take_paste_target(insertion, std::nullopt);
    const bool own = target && insertion.shell.is_own_app_name(target->name);
    const PasteRoad road =
        target && !own ? paste_road(insertion, *target) : PasteRoad::CtrlV;

    // The keystroke's road pastes the clipboard, so the text goes there first; the typed road
    // leaves the user's clipboard alone.
    const bool written = road != PasteRoad::TypedText && keep_on_clipboard(insertion, text);
    const std::uint32_t sequence = insertion.platform.clipboard.sequence_number();
    const bool tied = tie_in_app_restore(insertion, sequence);
    if (road != PasteRoad::TypedText && !written) {
        if (tied) start_delayed_in_app_restore(insertion, sequence);
        if (!target) return std::unexpected(std::string(kNoAppKnownKept));
        return std::unexpected(std::string(kClipboardNothingPasted));
    }

    if (!target) {
        log::warn(kLogTarget, "paste_to_previous_app: no paste target; leaving text on the clipboard");
        return std::unexpected(fmt::format(fmt::runtime(kNoAppToPasteInto), kPasteKey));
    }
    if (own) {
        log::info(kLogTarget, "paste_to_previous_app: skipping (target is Marrowtindle)");
        return {};
    }

    const bool hid_main = clear_the_way(insertion, shortcut_take);
    auto pasted = run_worker(insertion, [&] {
        if (road == PasteRoad::TypedText) return type_into_previous_app(insertion, *target, text);
        return paste_into_previous_app(insertion, *target, sequence, text, road);
    });
    if (hid_main) insertion.shell.show_main_window();
    if (!pasted) {
        log::error(kLogTarget, "Paste task failed: {}", pasted.error());
        return std::unexpected(fmt::format(fmt::runtime(kPasteFailed), pasted.error()));
    }
    if (*pasted == Delivery::Delivered) return {};
    if (*pasted == Delivery::ScreenLocked || is_screen_locked(insertion)) return screen_locked();
    if (road == PasteRoad::TypedText) {
        return std::unexpected(typed_text_failure(insertion, *pasted, *target, text));
    }
    if (*pasted == Delivery::NotTaken) {
        return std::unexpected(
            fmt::format(fmt::runtime(kPasteKeyNotSent), target->name, paste_key_name(road)));
    }
    return std::unexpected(fmt::format(fmt::runtime(kCouldNotSwitchBack), target->name, kPasteKey));
}

}  // namespace mt::services::text_insertion
