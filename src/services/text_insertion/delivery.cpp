#include "services/text_insertion/delivery.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "base/text/utf16.h"
#include "services/correction/correction_switches.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/clipboard_restore.h"
#include "services/text_insertion/field_snapshot.h"
#include "services/text_insertion/insertion_messages.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/remote_typing.h"
#include "services/text_insertion/synthetic_keys.h"
#include "services/text_insertion/target_checks.h"
#include "services/text_insertion/text_typing.h"
#include "services/text_insertion/word_spacing.h"

#include <fmt/format.h>

namespace mt::services::text_insertion {
namespace {

using namespace std::chrono_literals;
using Reply = std::expected<bool, std::string>;

constexpr std::size_t kSurplusCheckChars = 12;
constexpr std::size_t kBlankTailChars = 400;
constexpr std::string_view kBlank = "___";
constexpr int kWatchPolls = 12;
constexpr auto kWatchPoll = 250ms;
constexpr auto kWatchSpan = 120s;

enum class PasteFailure { None, TypedWordsOnClipboard, TypedWordsNotWritten, KeystrokeNotSent };

struct PasteJob {
    ForegroundApp target;
    std::string final_text;
    std::string paste_text;
    std::size_t paste_chars = 0;
    std::optional<std::string> surplus;
    std::size_t erase = 0;
    bool live_typed = false;  // the paste goes on from words live typing typed
    PreparedPaste prepared;
    bool auto_copy = false;
    PasteRoad road = PasteRoad::CtrlV;
};

Reply error(std::string text) { return std::unexpected(std::move(text)); }

std::string switch_back_error(const ForegroundApp& target) {
    return fmt::format(fmt::runtime(kCouldNotSwitchBack), target.name, kPasteKey);
}

// The copy-only and no-target endings: the text privately on the clipboard, or the clipboard
// error.
Reply leave_on_clipboard(Insertion& insertion, std::string_view text, Reply on_success) {
    if (!set_clipboard(insertion, text, true)) return error(std::string(kClipboardNothingPasted));
    return on_success;
}

void forget_take_target(Insertion& insertion) {
    set_take_paste_target(insertion, std::nullopt);
    insertion.targets.stop_front_app.set(StopNotSeen{});
    insertion.targets.last_paste_app.set(std::nullopt);
    insertion.flags.live_typed_count->store(0);
}

std::string frontmost_line(Insertion& insertion, std::uint64_t paste_id, std::string_view origin,
                           const ForegroundApp& target, std::uint32_t sequence_after_write) {
    const auto front = foreground_app(insertion);
    return fmt::format(
        "paste #{} ({}): activated=true frontmost_matches={} count after write={} before "
        "keystroke={}",
        paste_id, origin, front && front->pid == target.pid, sequence_after_write,
        insertion.platform.clipboard.sequence_number());
}

// The typed words must still stand before the caret; false when the field says they do not.
bool typed_words_in_place(Insertion& insertion, const PasteJob& job) {
    if (!job.surplus) return true;
    const std::string tail(base::text::utf16::last_chars(*job.surplus, kSurplusCheckChars));
    if (base::text::trim_white_space(tail).empty()) return true;
    if (!snapshot_focused_field(insertion, job.target.pid, std::nullopt)) return true;
    return snapshot_focused_field(insertion, job.target.pid, tail).has_value();
}

bool paste_into_target(Insertion& insertion, const PasteJob& job, PasteFailure& failure) {
    std::uint64_t id = job.prepared.paste_id;
    if (!activate_app_window(insertion, job.target)) {
        log::info(kLogTarget, "paste #{} (hotkey): activated=false, no keystroke sent", id);
        drop_pending_restore_if_current(insertion, id);
        return false;
    }
    insertion.pacing.sleep_for(120ms);
    if (job.erase > 0) {
        if (!typed_words_in_place(insertion, job)) {
            log::warn(kLogTarget,
                      "Live typing: the typed words are not before the caret; the field is left "
                      "alone");
            log::warn(kLogTarget, "paste #{} (hotkey): selection not confirmed, field left alone",
                      id);
            drop_pending_restore_if_current(insertion, id);
            // Dictated text is written privately like every other write of the program's.
            failure = set_clipboard(insertion, job.final_text, true)
                          ? PasteFailure::TypedWordsOnClipboard
                          : PasteFailure::TypedWordsNotWritten;
            return false;
        }
        log::info(kLogTarget, "Backspacing {} streamed chars", job.erase);
        send_backspaces_checked(insertion, job.erase, false);
        insertion.pacing.sleep_for(80ms);
    }
    insertion.pacing.sleep_for(50ms);
    if (log::enabled(log::Level::Info, kLogTarget)) {
        log::info(
            kLogTarget, "{}",
            frontmost_line(insertion, id, "hotkey", job.target, job.prepared.sequence_after_write));
    }
    auto before = read_focused_field_state(insertion, job.target.pid, std::nullopt);
    SpacedPaste paste{job.prepared, false};
    if (!job.live_typed) {
        auto spaced = space_apart(insertion, job.target, job.paste_text, before, job.prepared);
        if (!spaced) {
            log::info(
                kLogTarget,
                "paste #{} (hotkey): the clipboard could not be written again, no keystroke sent",
                id);
            drop_pending_restore_if_current(insertion, id);
            return false;
        }
        paste = *spaced;
        id = paste.paste.paste_id;
    }
    const auto count = user_input_count(insertion);
    if (is_screen_locked(insertion)) {
        log::info(kLogTarget, "paste #{} (hotkey): screen locked, no keystroke sent", id);
        return false;
    }
    if (!send_paste_keys(insertion, job.road == PasteRoad::CtrlShiftV)) {
        // The text stays on the clipboard, as the reply says.
        log::warn(kLogTarget, "paste #{} (hotkey): the paste keystroke did not reach {}", id,
                  job.target.name);
        drop_pending_restore_if_current(insertion, id);
        failure = PasteFailure::KeystrokeNotSent;
        return false;
    }
    blank_check_after_paste(insertion, job.paste_text, job.target.pid, "hotkey");
    const std::uint64_t record_id = ++insertion.last_dictation.next_id;
    {
        std::lock_guard lock(insertion.last_dictation.mutex);
        insertion.last_dictation.record = DictationRecord{count,
                                                          job.target,
                                                          std::move(before.snapshot),
                                                          std::nullopt,
                                                          insertion.pacing.now(),
                                                          job.paste_chars + (paste.spaced ? 1 : 0),
                                                          record_id};
    }
    note_delivered_text(insertion, job.target, job.paste_text);
    if (correction::learn_from_retyped() && job.final_text.find(kBlank) == std::string::npos) {
        const std::uint64_t generation = correction::advance_paste_watch_generation();
        insertion.pacing.start_thread(
            "paste-watch", [&insertion, generation] { watch_after_paste(insertion, generation); });
    }
    insertion.pacing.start_thread(
        "paste-snapshot", [&insertion, text = job.paste_text, pid = job.target.pid, record_id] {
            snapshot_after_paste(insertion, text, pid, record_id);
        });
    if (job.auto_copy) {
        log::info(kLogTarget,
                  "paste #{} (hotkey): Auto-copy is on, keeping the text on the clipboard", id);
        drop_pending_restore_if_current(insertion, id);
    } else {
        start_restore_after_paste(insertion, paste.paste);
    }
    return true;
}

// Erase-only: nothing is left to paste after the words live typing put there.
Reply erase_only(Insertion& insertion, const ForegroundApp& target, std::string_view text,
                 std::size_t erase, bool remote) {
    auto lock = insertion.paste_lock.acquire();
    auto erased = run_worker(
        insertion, [&] { return erase_live_typed_text(insertion, target, erase, remote); });
    if (!erased) return error(fmt::format(fmt::runtime(kPasteTaskFailed), erased.error()));
    if (*erased) {
        note_delivered_text(insertion, target, text);
        return true;
    }
    // The reply may only promise the clipboard when the text is on it.
    if (is_screen_locked(insertion)) return error(std::string(kScreenLockedNotPasted));
    if (!set_clipboard(insertion, text, true)) return error(std::string(kClipboardNothingPasted));
    return error(switch_back_error(target));
}

// The history's record names the application the text went into.
void note_history_target(Insertion& insertion, const PasteRequest& request,
                         const ForegroundApp& target) {
    if (!request.record_id) return;
    if (auto noted = insertion.shell.note_target_app(*request.record_id, target.name);
        noted && !*noted) {
        log::error(kLogTarget, "Could not update the history target after paste: {}",
                   noted->error());
    }
}

// Where no paste keystroke reaches the application, or no clipboard does, the text is typed
// whole; the user's clipboard is left alone unless typing fails, and a reply promises the
// clipboard only when the text is on it.
Reply text_only_typing(Insertion& insertion, const PasteRequest& request,
                       const ForegroundApp& target, const std::string& paste_text,
                       std::size_t erase) {
    log::info(kLogTarget, "system_paste: no paste keystroke reaches {}, typing {} chars as text",
              target.name, base::text::utf16::char_count(paste_text));
    // No Backspace goes through such a road: the words live typing typed stay.
    if (erase > 0) return error(std::string(kTypedWordsInTranscript));
    auto lock = insertion.paste_lock.acquire();
    auto typed =
        run_worker(insertion, [&] { return type_text_whole(insertion, target, paste_text); });
    if (!typed) return error(fmt::format(fmt::runtime(kPasteTaskFailed), typed.error()));
    if (*typed == Delivery::Delivered) {
        note_history_target(insertion, request, target);
        return true;
    }
    return error(typed_text_failure(insertion, *typed, target, request.text));
}

Reply remote_typing(Insertion& insertion, const ForegroundApp& target, std::string_view text,
                    const std::string& paste_text, std::size_t erase) {
    log::info(kLogTarget, "system_paste: {} is a remote desktop window, typing {} chars as keys",
              target.name, base::text::utf16::char_count(paste_text));
    auto lock = insertion.paste_lock.acquire();
    const bool written = set_clipboard(insertion, text, true);
    auto typed = run_worker(
        insertion, [&] { return type_text_into_target(insertion, target, paste_text, erase); });
    if (!typed) return error(fmt::format(fmt::runtime(kPasteTaskFailed), typed.error()));
    if (*typed) {
        note_delivered_text(insertion, target, text);
        return true;
    }
    if (!written) {
        if (is_screen_locked(insertion)) return error(std::string(kScreenLockedNotPasted));
        return error(std::string(kClipboardNothingPasted));
    }
    return error(switch_back_error(target));
}

Reply normal_paste(Insertion& insertion, const PasteRequest& request, PasteJob job) {
    auto lock = insertion.paste_lock.acquire();
    auto prepared = prepare_paste_clipboard(insertion, job.paste_text);
    if (!prepared) return error(std::string(kClipboardNothingPasted));
    job.prepared = *prepared;
    PasteFailure failure = PasteFailure::None;
    auto pasted = run_worker(insertion, [&] { return paste_into_target(insertion, job, failure); });
    if (!pasted) return error(fmt::format(fmt::runtime(kPasteTaskFailed), pasted.error()));
    if (*pasted) {
        note_history_target(insertion, request, job.target);
        return true;
    }
    switch (failure) {
        case PasteFailure::TypedWordsOnClipboard:
            return error(fmt::format(fmt::runtime(kTypedWordsOnClipboard), kPasteKey));
        case PasteFailure::TypedWordsNotWritten:
            return error(std::string(kTypedWordsInTranscript));
        case PasteFailure::KeystrokeNotSent:
            return error(fmt::format(fmt::runtime(kPasteKeyNotSent), job.target.name,
                                     paste_key_name(job.road)));
        case PasteFailure::None:
            break;
    }
    if (is_screen_locked(insertion)) return error(std::string(kScreenLockedNotPasted));
    return error(switch_back_error(job.target));
}

}  // namespace

std::expected<bool, std::string> system_paste_transcription(Insertion& insertion,
                                                            const PasteRequest& request) {
    auto& shell = insertion.shell;
    auto& flags = insertion.flags;
    if (shell.window_exists("overlay")) shell.hide_window("overlay");
    if (base::text::trim_white_space(request.text).empty()) return false;
    clear_last_dictation_record(insertion);
    const std::uint64_t typed_count = flags.live_typed_count->load();

    const bool locked_during_take = flags.screen_locked_during_take->exchange(false);
    if (locked_during_take ||
        ((typed_count != 0 || request.auto_paste) && is_screen_locked(insertion))) {
        log::info(kLogTarget, "[Paste] screen locked, hotkey text not pasted");
        return error(std::string(kScreenLockedNotPasted));
    }

    if (flags.practice_take->exchange(false)) {
        forget_take_target(insertion);
        (void)flags.take_live_typed_text();
        log::info(kLogTarget, "system_paste: practice take, shown in the practice box");
        return false;
    }

    // A take the user made in the program's own window is not pasted into the last application
    // used: only one in front at the stop takes it, as it would any take.
    if (flags.own_window_take->exchange(false) && typed_count == 0 &&
        !std::holds_alternative<ForegroundApp>(insertion.targets.stop_front_app.get())) {
        forget_take_target(insertion);
        if (!set_clipboard(insertion, request.text, true)) {
            return error(std::string(kClipboardNothingPasted));
        }
        log::info(kLogTarget,
                  "system_paste: the take was for Marrowtindle's own window; text copied, not "
                  "pasted into another application");
        return false;
    }

    if (typed_count == 0 && !request.auto_paste) {
        forget_take_target(insertion);
        if (!set_clipboard(insertion, request.text, true)) {
            return error(std::string(kClipboardNothingPasted));
        }
        log::info(kLogTarget, "system_paste: Auto-paste is off; text copied, not pasted");
        return false;
    }

    // The paste path.
    const std::uint64_t typed = flags.live_typed_count->exchange(0);
    const std::string typed_text = flags.take_live_typed_text();
    const auto start = get_take_paste_target(insertion);
    const StopFront stop = insertion.targets.stop_front_app.take(StopNotSeen{});
    const auto last = insertion.targets.previous_app.get();
    log::info(kLogTarget, "[Paste target] paste: start={} stop={}", start ? start->name : "none",
              stop_front_label(stop));
    auto chosen = choose_paste_target(start, stop, last, typed != 0);
    log::info(kLogTarget, "[Paste target] pasting into {} ({})",
              chosen.app ? chosen.app->name : "nothing", chosen.reason);
    insertion.targets.last_paste_app.set(chosen.app ? std::optional(chosen.app->name)
                                                    : std::nullopt);
    set_take_paste_target(insertion, std::nullopt);
    log::info(kLogTarget,
              "System paste: {} final chars, target app known={}, streamed {} chars to replace, "
              "accessibility={}",
              base::text::utf16::char_count(request.text), chosen.app.has_value(), typed, true);

    if (!chosen.app) {
        if (!keep_on_clipboard(insertion, request.text)) return error(std::string(kNoAppKnownKept));
        log::warn(kLogTarget, "system_paste: no paste target captured; text left on the clipboard");
        return error(fmt::format(fmt::runtime(kNoAppToPasteInto), kPasteKey));
    }
    const ForegroundApp target = *chosen.app;

    ReplacementPlan plan = plan_live_typed_replacement(typed_text, typed, request.text);
    if (typed != 0) {
        log::info(kLogTarget, "Live typing: {} chars typed, keeping {}, deleting {}, pasting {}",
                  typed, typed - plan.erase, plan.erase,
                  base::text::utf16::char_count(plan.paste_text));
    }
    const bool remote = target_is_remote_desktop(insertion, target);

    if (plan.paste_text.empty())
        return erase_only(insertion, target, request.text, plan.erase, remote);
    if (remote) return remote_typing(insertion, target, request.text, plan.paste_text, plan.erase);
    const PasteRoad road = paste_road(insertion, target);
    if (road == PasteRoad::TypedText) {
        return text_only_typing(insertion, request, target, plan.paste_text, plan.erase);
    }

    if (target_is_elevated(insertion, target.pid)) {
        log::warn(kLogTarget, "system_paste: {} runs as administrator; text left on the clipboard",
                  target.name);
        return leave_on_clipboard(
            insertion, request.text,
            error(fmt::format(fmt::runtime(kRunsAsAdministrator), target.name, target.name)));
    }

    PasteJob job;
    job.target = target;
    job.final_text = request.text;
    job.paste_chars = base::text::utf16::char_count(plan.paste_text);
    job.paste_text = std::move(plan.paste_text);
    job.surplus = std::move(plan.surplus);
    job.erase = plan.erase;
    job.live_typed = typed != 0;
    job.auto_copy = request.auto_copy;
    job.road = road;
    return normal_paste(insertion, request, std::move(job));
}

ReplacementPlan plan_live_typed_replacement(std::string_view typed, std::uint64_t typed_count,
                                            std::string_view final_text) {
    if (typed_count == 0) return {0, std::string(final_text), std::nullopt};
    if (base::text::utf16::char_count(typed) != typed_count) {
        return {static_cast<std::size_t>(typed_count), std::string(final_text), std::nullopt};
    }
    // The common leading characters, compared character by character.
    std::size_t n = 0;
    std::string_view a = typed, b = final_text;
    while (!a.empty() && !b.empty()) {
        const std::string_view next_a = base::text::utf16::drop_chars(a, 1),
                               next_b = base::text::utf16::drop_chars(b, 1);
        if (a.substr(0, a.size() - next_a.size()) != b.substr(0, b.size() - next_b.size())) break;
        a = next_a;
        b = next_b;
        ++n;
    }
    return {static_cast<std::size_t>(typed_count - n), std::string(b), std::string(a)};
}

bool target_is_elevated(Insertion& insertion, std::uint32_t pid) {
    if (pid == 0) return false;
    if (process_is_elevated(insertion, pid) != std::optional(true)) return false;
    const auto own =
        process_is_elevated(insertion, insertion.platform.windows.current_process_id());
    return own == std::optional(false);
}

void blank_check_after_paste(Insertion& insertion, std::string_view text, std::uint32_t pid,
                             std::string_view label) {
    const auto blank = text.find(kBlank);
    if (blank == std::string_view::npos) return;
    const std::string_view tail = text.substr(blank + kBlank.size());
    if (base::text::utf16::char_count(tail) > kBlankTailChars) return;
    const std::u16string units = base::text::utf16::to_utf16(tail);
    for (char16_t c : units) {
        if (!(c == u'\t' || c == u'\n' || (c >= 0x20 && c <= 0x2FF))) return;
    }
    insertion.pacing.sleep_for(150ms);
    const auto front = foreground_app(insertion);
    if (!front || front->pid != pid) {
        log::info(kLogTarget, "paste ({}): blank not selected, the target is no longer in front",
                  label);
    } else {
        log::info(
            kLogTarget,
            "paste ({}): blank not selected, the caret could not be confirmed after the paste",
            label);
    }
}

void watch_after_paste(Insertion& insertion, std::uint64_t generation) {
    const auto started = insertion.pacing.now();
    while (true) {
        for (int poll = 0; poll < kWatchPolls; ++poll) {
            insertion.pacing.sleep_for(kWatchPoll);
            if (correction::paste_watch_generation() != generation) break;
        }
        if (correction::paste_watch_generation() != generation) return;
        if (insertion.pacing.now() - started >= kWatchSpan) return;
        (void)foreground_app(insertion);
    }
}

void clear_last_dictation_record(Insertion& insertion) {
    std::lock_guard lock(insertion.last_dictation.mutex);
    insertion.last_dictation.record.reset();
}

namespace {

// The first character of `text` the road's keyboard layout has no key for, as UTF-8.
std::optional<std::string> char_without_key(Insertion& insertion, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto next = base::text::decode_at(text, at);
        if (next.size == 0) break;
        if (next.cp >= 0x20 && !insertion.platform.input.types_char(next.cp)) {
            return std::string(text.substr(at, next.size));
        }
        at += next.size;
    }
    return std::nullopt;
}

}  // namespace

bool keep_on_clipboard(Insertion& insertion, std::string_view text) {
    return insertion.platform.clipboard.reaches_applications() && set_clipboard(insertion, text, true);
}

std::string typed_text_failure(Insertion& insertion, Delivery why, const ForegroundApp& target,
                               std::string_view text) {
    if (why == Delivery::ScreenLocked || is_screen_locked(insertion)) {
        return std::string(kScreenLockedNotPasted);
    }
    const bool kept = keep_on_clipboard(insertion, text);
    if (why == Delivery::NotActivated) {
        return kept ? fmt::format(fmt::runtime(kCouldNotSwitchBack), target.name, kPasteKey)
                    : fmt::format(fmt::runtime(kCouldNotSwitchBackKept), target.name);
    }
    if (const auto missing = char_without_key(insertion, text)) {
        return kept ? fmt::format(fmt::runtime(kLayoutLacksChar), *missing, target.name, kPasteKey)
                    : fmt::format(fmt::runtime(kLayoutLacksCharKept), *missing, target.name);
    }
    return kept ? fmt::format(fmt::runtime(kTextNotTyped), target.name, kPasteKey)
                : fmt::format(fmt::runtime(kTextNotTypedKept), target.name);
}

}  // namespace mt::services::text_insertion
