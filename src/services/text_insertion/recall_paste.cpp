// Pasting a Quick Recall entry into the application Quick Recall was opened over.
#include "base/logging.h"
#include "base/text/unicode.h"
#include "base/text/utf16.h"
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

constexpr std::string_view kRecall = "recall";

enum class RecallPaste { Pasted, NotActivated, ScreenLocked, KeystrokeNotSent };

RecallPaste paste_with_keys(Insertion& insertion, const ForegroundApp& target,
                            std::string_view text, PreparedPaste paste, PasteRoad road) {
    if (!activate_app_window(insertion, target)) {
        log::info(kLogTarget, "paste #{} (recall): activated=false, no keystroke sent",
                  paste.paste_id);
        drop_pending_restore_if_current(insertion, paste.paste_id);
        return RecallPaste::NotActivated;
    }
    insertion.pacing.sleep_for(200ms);
    insertion.pacing.sleep_for(50ms);
    // Quick Recall's choice is checked against the lock like every other paste: a locked
    // screen gets no keys, and the user's clipboard comes back as usual.
    if (is_screen_locked(insertion)) {
        log::info(kLogTarget, "paste #{} (recall): screen locked, no keystroke sent",
                  paste.paste_id);
        start_restore_after_paste(insertion, paste);
        return RecallPaste::ScreenLocked;
    }
    const auto field = read_focused_field_state(insertion, target.pid, std::nullopt);
    const auto spaced = space_apart(insertion, target, text, field, paste);
    if (!spaced) {
        log::info(kLogTarget,
                  "paste #{} (recall): the clipboard could not be written again, no keystroke sent",
                  paste.paste_id);
        drop_pending_restore_if_current(insertion, paste.paste_id);
        return RecallPaste::NotActivated;
    }
    paste = spaced->paste;
    if (log::enabled(log::Level::Info, kLogTarget)) {
        const auto front = foreground_app(insertion);
        log::info(kLogTarget,
                  "paste #{} (recall): activated=true frontmost_matches={} count after write={} "
                  "before keystroke={}",
                  paste.paste_id, front && front->pid == target.pid, paste.sequence_after_write,
                  insertion.platform.clipboard.sequence_number());
    }
    if (!send_paste_keys(insertion, road == PasteRoad::CtrlShiftV)) {
        log::warn(kLogTarget, "paste #{} (recall): the paste keystroke did not reach {}",
                  paste.paste_id, target.name);
        drop_pending_restore_if_current(insertion, paste.paste_id);
        return RecallPaste::KeystrokeNotSent;
    }
    note_delivered_text(insertion, target, text);
    start_restore_after_paste(insertion, paste);
    return RecallPaste::Pasted;
}

void show_recall_again(Insertion& insertion) {
    if (!insertion.shell.window_exists(kRecall)) return;
    const std::uint64_t token = insertion.shell.note_recall_activity();
    insertion.shell.show_and_focus_window(kRecall);
    insertion.shell.hide_recall_after_failed_paste(token);
}

// Where no paste keystroke reaches the target the entry is typed whole, the clipboard left
// alone; Quick Recall comes back when it was not.
std::expected<void, std::string> type_recall_entry(Insertion& insertion,
                                                   const ForegroundApp& target,
                                                   std::string_view text) {
    if (insertion.shell.window_exists(kRecall)) insertion.shell.hide_window(kRecall);
    auto typed = run_worker(insertion, [&] {
        insertion.pacing.sleep_for(200ms);
        return type_text_whole(insertion, target, text);
    });
    if (!typed) return std::unexpected(fmt::format(fmt::runtime(kPasteTaskFailed), typed.error()));
    log::info(kLogTarget, "paste (recall): typed into {}: {}", target.name,
              *typed == Delivery::Delivered);
    if (*typed == Delivery::Delivered) {
        set_take_paste_target(insertion, std::nullopt);
        return {};
    }
    show_recall_again(insertion);
    return std::unexpected(typed_text_failure(insertion, *typed, target, text));
}

}  // namespace

std::expected<void, std::string> paste_text_to_app(Insertion& insertion, std::string_view text) {
    if (base::text::trim_white_space(text).empty()) return {};
    const auto target = get_take_paste_target(insertion);
    log::info(kLogTarget, "paste_text_to_app: {} chars, target app known={}",
              base::text::utf16::char_count(text), target.has_value());
    if (!target) {
        if (!keep_on_clipboard(insertion, text)) return std::unexpected(std::string(kNoAppKnownKept));
        return std::unexpected(fmt::format(fmt::runtime(kNoAppToPasteInto), kPasteKey));
    }
    auto lock = insertion.paste_lock.acquire();
    clear_last_dictation_record(insertion);
    const PasteRoad road = paste_road(insertion, *target);
    if (road == PasteRoad::TypedText) return type_recall_entry(insertion, *target, text);
    auto prepared = prepare_paste_clipboard(insertion, text);
    if (!prepared) return std::unexpected(std::string(kClipboardTryAgain));
    if (insertion.shell.window_exists(kRecall)) insertion.shell.hide_window(kRecall);
    auto pasted = run_worker(
        insertion, [&] { return paste_with_keys(insertion, *target, text, *prepared, road); });
    if (!pasted) return std::unexpected(fmt::format(fmt::runtime(kPasteTaskFailed), pasted.error()));
    if (*pasted == RecallPaste::Pasted) {
        set_take_paste_target(insertion, std::nullopt);
        return {};
    }
    show_recall_again(insertion);
    switch (*pasted) {
        case RecallPaste::ScreenLocked:
            return std::unexpected(std::string(kScreenLockedNotPasted));
        case RecallPaste::KeystrokeNotSent:
            return std::unexpected(
                fmt::format(fmt::runtime(kPasteKeyNotSent), target->name, paste_key_name(road)));
        case RecallPaste::Pasted:
        case RecallPaste::NotActivated:
            break;
    }
    return std::unexpected(fmt::format(fmt::runtime(kCouldNotSwitchBack), target->name, kPasteKey));
}

}  // namespace mt::services::text_insertion
