/*
 * Brings the target application's text in line with each published live text by typing only the
 * difference. live_typing_loop waits for a message, takes a newer one if there is one, and hands
 * it to LiveTypist::handle. That compares it with AppState.live_typed_text, lets type_live_phrase
 * send the backspaces and the paste, and then updates the record. The record has to mirror what
 * was typed, because the next difference is computed from it. An attempt that ends in NotNow
 * leaves the record alone, so a later message covers the same difference again.
 */
#include "services/live_words/live_typing.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "services/text_insertion/text_insertion.h"

#include <algorithm>

namespace mt::services::live_words {
namespace {

namespace ti = text_insertion;
using namespace std::chrono_literals;
constexpr std::string_view kLiveTypingLogTarget = "marrowtindle_lib::services::live_typing";
constexpr std::size_t kFarRewrite = 161;  // characters; with the margin below left for the stop
constexpr std::uint64_t kStableMargin = 40;

// The byte length of the first `count` characters.
std::size_t bytes_of_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count && at < text.size(); ++seen)
        at += base::text::decode_at(text, at).size;
    return at;
}

// How many leading characters two texts share.
std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
    // Whole characters are compared, not bytes: "é" and "è" share their first UTF-8 byte, and a
    // cut between the two bytes would leave half a character.
    std::size_t at = 0, chars = 0;
    while (at < a.size() && at < b.size()) {
        const auto x = base::text::decode_at(a, at);
        const auto y = base::text::decode_at(b, at);
        if (x.size != y.size || a.substr(at, x.size) != b.substr(at, y.size)) break;
        at += x.size;
        ++chars;
    }
    return chars;
}

bool take_over(const services::AppState& state) {
    return state.stop_requested->load() || !*state.is_recording->lock();
}

// After a paste into an empty clipboard, the dictated text must not stay there: it is cleared
// unless the clipboard changed since our write (the user copied something meanwhile).
void clear_clipboard_if_unchanged(ti::Insertion& insertion, std::uint32_t sequence_after_write) {
    auto& clipboard = insertion.platform.clipboard;
    // The number is compared twice. This first look avoids opening the clipboard for nothing; the
    // one after opening catches a program that wrote while we waited for access.
    if (clipboard.sequence_number() != sequence_after_write) return;
    if (!ti::open_clipboard_with_retry(insertion, std::nullopt)) return;
    if (clipboard.sequence_number() == sequence_after_write) (void)clipboard.empty();
    clipboard.close();
}

}  // namespace

// Every NotNow is answered before the first backspace, so that outcome means the target text is
// untouched. Once erasing has begun, only Typed or ClipboardFailed can follow.
LiveTypeOutcome type_live_phrase(const LiveTypingLinks& links, std::string_view text,
                                 const std::optional<std::string>& target, std::size_t erase) {
    ti::Insertion& insertion = *links.insertion;
    if (ti::is_screen_locked(insertion)) return LiveTypeOutcome::NotNow;
    // A held key would combine with the simulated ones: with Ctrl down, for example, a backspace
    // erases a whole word in many applications.
    if (!ti::wait_for_modifiers_released(insertion, 1500ms)) {
        log::debug(kLiveTypingLogTarget, "Live typing waiting: a modifier key shows as held");
        return LiveTypeOutcome::NotNow;
    }
    if (links.state->practice_take->load()) return LiveTypeOutcome::NotNow;
    const auto paste_target = ti::get_take_paste_target(insertion);
    if (!paste_target) return LiveTypeOutcome::NotNow;
    const auto front = ti::foreground_app(insertion);
    // The keystrokes go to whatever is in front, so another process there would lose its own text
    // and receive the dictation.
    if (front && front->pid != paste_target->pid) return LiveTypeOutcome::NotNow;
    if (!front && target) {
        ti::activate_window_by_name(insertion, *target);
        links.tasks->sleep_for(30ms);
    }
    if (erase > 0) ti::send_backspaces_checked(insertion, erase, false);
    // When the text only became shorter, the erasing was the whole job and the clipboard is not
    // touched.
    if (text.empty()) return LiveTypeOutcome::Typed;

    // Must come before set_clipboard, which replaces what the user had copied.
    const auto snapshot = ti::snapshot_clipboard(insertion);
    if (!ti::set_clipboard(insertion, text, true)) return LiveTypeOutcome::ClipboardFailed;
    const std::uint32_t sequence_after_write = insertion.platform.clipboard.sequence_number();
    links.tasks->sleep_for(20ms);
    ti::send_ctrl_v(insertion);
    // The target reads the clipboard in its own time after Ctrl+V; restored too early, it would
    // paste the user's old content.
    links.tasks->sleep_for(150ms);
    if (snapshot && !snapshot->entries.empty() && !snapshot->incomplete) {
        ti::restore_clipboard_snapshot(insertion, snapshot->entries);
    } else if (snapshot && snapshot->entries.empty()) {
        clear_clipboard_if_unchanged(insertion, sequence_after_write);
    }
    return LiveTypeOutcome::Typed;
}

void LiveTypist::handle(const takes::LiveTextMessage& message) {
    const std::string& wanted = message.text;
    const std::string typed = *links_.state->live_typed_text->lock();
    // Typed "hello word" and wanted "hello world" share 9 characters, so erase is 10 - 9 = 1 and
    // fresh is "ld".
    const std::size_t same = common_prefix_chars(typed, wanted);
    const std::size_t erase = base::text::char_count(typed) - same;
    std::string_view fresh = std::string_view(wanted).substr(bytes_of_chars(wanted, same));
    if (erase == 0 && fresh.empty()) return;
    // With 300 stable characters, 400 typed and 200 shared, 200 would be erased and 200 + 40 is
    // below 300, so the rewrite is skipped. The record stays as it is.
    if (erase >= kFarRewrite && same + kStableMargin < stable_chars_) {
        log::debug(kLiveTypingLogTarget,
                   "Live typing: {} characters changed further back, left for the stop", erase);
        return;
    }
    const auto outcome = type_live_phrase(links_, fresh, target_, erase);
    if (outcome == LiveTypeOutcome::NotNow) {
        log::debug(kLiveTypingLogTarget,
                   "Live typing waiting: another app is in front or a modifier key is held");
        return;
    }
    if (outcome == LiveTypeOutcome::Typed) {
        // Settled characters count as stable only as far as they were really typed; same plus
        // fresh is the length of the whole wanted text.
        stable_chars_ =
            std::min<std::uint64_t>(message.settled, same + base::text::char_count(fresh));
    } else {
        // The erasing is done but nothing was pasted, so only the shared beginning is left; the
        // record below is cut to it and gets nothing appended.
        stable_chars_ = std::min<std::uint64_t>(stable_chars_, same);
        fresh = {};
    }
    std::uint64_t total = 0;
    {
        auto record = links_.state->live_typed_text->lock();
        // The record is read anew under the lock; capping erase at its length keeps the unsigned
        // subtraction from wrapping if it has become shorter.
        const std::size_t kept =
            base::text::char_count(*record) - std::min(erase, base::text::char_count(*record));
        record->resize(bytes_of_chars(*record, kept));
        record->append(fresh);
        total = base::text::char_count(*record);
        links_.state->live_typed_count->store(total);
    }
    log::debug(kLiveTypingLogTarget, "Live-typed {} chars (total: {})",
               base::text::char_count(fresh), total);
}

void live_typing_loop(const LiveTypingLinks& links, std::optional<std::string> target,
                      takes::LiveTextReceiver& receiver) {
    links.tasks->sleep_for(300ms);
    if (target) {
        ti::activate_window_by_name(*links.insertion, *target);
        links.tasks->sleep_for(100ms);
    }
    LiveTypist typist(links, std::move(target));
    while (!take_over(*links.state)) {
        auto message = receiver.wait_take();
        if (!message) return;
        // Messages that arrive during this pause collapse into the newest one. Nothing is lost,
        // since each message carries the whole text.
        links.tasks->sleep_for(80ms);
        if (take_over(*links.state)) return;
        if (auto newer = receiver.try_take()) message = std::move(newer);
        // An empty text would otherwise erase everything typed so far.
        if (message->text.empty()) continue;
        typist.handle(*message);
    }
}

void run_live_typing(LiveTypingLinks links, std::optional<std::string> target,
                     takes::LiveTextReceiver receiver) {
    // Copied out first, because links is moved into the job on the next line.
    auto tasks = links.tasks;
    tasks->spawn_blocking([links = std::move(links), target = std::move(target),
                           receiver = std::make_shared<takes::LiveTextReceiver>(std::move(receiver))]() mutable {
        live_typing_loop(links, std::move(target), *receiver);
    });
}

}  // namespace mt::services::live_words
