/*
 * Borrows the user's clipboard for a paste and gives it back afterwards. prepare_paste_clipboard
 * saves the content, writes the paste text and hands out an id and a sequence number;
 * start_restore_after_paste takes both and puts the content back on a thread of its own. Pastes of
 * the main window's page use the second slot: save, tie to a sequence number, restore. A number
 * that still matches shows that the program's own text is on the clipboard, so a new paste takes
 * over the older save instead of saving that text.
 */
#include "services/text_insertion/clipboard_restore.h"

#include "base/logging.h"
#include "services/text_insertion/clipboard_access.h"

namespace mt::services::text_insertion {
namespace {

using InAppState = InAppClipboardRestore::State;

// A full snapshot when one can be taken, else the clipboard's text, else nothing.
std::optional<SavedClipboard> save_for_paste(Insertion& insertion) {
    auto snapshot = snapshot_clipboard(insertion);
    // An incomplete snapshot is given up for the text alone; when there is no text either, the
    // paste goes on with nothing to put back.
    if (snapshot && !snapshot->incomplete) return SavedClipboard(std::move(*snapshot));
    if (auto text = read_clipboard_text(insertion)) return SavedClipboard(std::move(*text));
    return std::nullopt;
}

}  // namespace

std::optional<PreparedPaste> prepare_paste_clipboard(Insertion& insertion, std::string_view text) {
    auto& slots = insertion.clipboard;
    // Held through the clipboard write, so the pending slot's restore cannot put old content back
    // between the look at the sequence number and the new write.
    std::lock_guard pending_lock(slots.pending_mutex);
    auto& pending = slots.pending;
    const std::uint32_t s = insertion.platform.clipboard.sequence_number();

    // The clipboard still holds the program's own earlier text: that earlier save stays.
    if (pending.armed && (!pending.sequence_after_write || *pending.sequence_after_write == s)) {
        // Say paste 4 wrote at sequence 120 and the number is still 120: this paste becomes 5, the
        // thread of paste 4 finds the newer id and skips, and the thread of paste 5 puts back what
        // was there before paste 4.
        if (!set_clipboard(insertion, text, true)) return std::nullopt;
        note_own_write(insertion, pending);
        return PreparedPaste{++pending.paste_counter, *pending.sequence_after_write};
    }

    std::optional<SavedClipboard> saved;
    bool taken_over = false;
    {
        std::lock_guard in_app_lock(slots.in_app_mutex);
        auto& in_app = slots.in_app;
        // The in-app slot is tied to the current content, so that content is the program's paste
        // text and the user's own is in the slot. Emptying the slot makes its delayed restore do
        // nothing.
        if (in_app.state == InAppState::ArmedWithSequence && in_app.sequence == s) {
            saved = std::exchange(in_app.saved, std::nullopt);
            in_app.state = InAppState::Empty;
            taken_over = true;
            log::info(kLogTarget, "paste: took over a pending in-app restore");
        }
    }
    if (!taken_over) saved = save_for_paste(insertion);

    if (!set_clipboard(insertion, text, true)) {
        if (taken_over) {
            std::lock_guard in_app_lock(slots.in_app_mutex);
            slots.in_app = {InAppState::ArmedWithSequence, s, std::move(saved)};
        }
        return std::nullopt;
    }
    pending.saved = std::move(saved);
    // Armed even when nothing could be saved: the next paste then still recognises the program's
    // own text and does not save it as the user's.
    pending.armed = true;
    note_own_write(insertion, pending);
    return PreparedPaste{++pending.paste_counter, *pending.sequence_after_write};
}

// Call it with pending_mutex held and only after the write has finished, because one write can
// raise the number several times. prepare_paste_clipboard relies on sequence_after_write being
// filled on return.
void note_own_write(Insertion& insertion, PendingClipboardRestore& pending) {
    pending.sequence_after_write = insertion.platform.clipboard.sequence_number();
    pending.reads_after_write = insertion.platform.clipboard.own_content_reads();
}

void wait_for_paste_read(Insertion& insertion, std::optional<std::uint64_t> reads_before,
                         std::uint32_t sequence) {
    const auto& clipboard = insertion.platform.clipboard;
    // The time is counted in sleeps, at most 10 s / 10 ms = 1000 of them.
    for (auto waited = std::chrono::milliseconds(0);
         reads_before && clipboard.own_content_reads() == reads_before &&
         clipboard.sequence_number() == sequence && waited < kPasteReadLimit;
         waited += kPasteReadPoll) {
        insertion.pacing.sleep_for(kPasteReadPoll);
    }
}

void restore_clipboard_after_paste(Insertion& insertion, std::uint64_t paste_id,
                                   std::optional<std::uint32_t> sequence) {
    std::lock_guard lock(insertion.clipboard.pending_mutex);
    auto& pending = insertion.clipboard.pending;
    if (pending.paste_counter != paste_id) {
        log::info(kLogTarget, "paste #{}: restore skipped, a newer paste #{} restores instead",
                  paste_id, pending.paste_counter);
        return;
    }
    const std::uint32_t c = insertion.platform.clipboard.sequence_number();
    if (!pending.armed) {
        log::info(kLogTarget, "paste #{}: restore skipped, nothing was saved", paste_id);
        return;
    }
    // Disarmed before the outcome is known: a save is good for one attempt, even a failed one.
    pending.armed = false;
    auto saved = std::exchange(pending.saved, std::nullopt);
    if (!saved) {
        log::info(kLogTarget, "paste #{}: restore skipped, nothing was saved", paste_id);
        return;
    }
    // The early look avoids opening the clipboard in vain; put_back checks the number again once
    // it is held. Without a sequence number the content is put back whatever is there now.
    const PutBack put = !sequence || c == *sequence ? put_back(insertion, *saved, sequence)
                                                    : PutBack::ChangedMeanwhile;
    if (put == PutBack::ChangedMeanwhile) {
        log::info(kLogTarget,
                  "paste #{}: restore skipped, clipboard changed after our write (count {} -> {})",
                  paste_id, sequence.value_or(0), insertion.platform.clipboard.sequence_number());
        return;
    }
    log::info(kLogTarget, "paste #{}: restore ran ok={} (count before restore {})", paste_id,
              put == PutBack::Written, c);
}

void start_restore_after_paste(Insertion& insertion, PreparedPaste paste) {
    // The thread holds insertion by reference, so insertion must outlive it.
    insertion.pacing.start_thread("clipboard-restore", [&insertion, paste] {
        insertion.pacing.sleep_for(kRestoreDelay);
        std::optional<std::uint64_t> reads;
        {
            // The count dates from the write, so a read during the first second already ends the
            // wait. The lock is released before waiting; new pastes would otherwise be held up for
            // as long as ten seconds.
            std::lock_guard lock(insertion.clipboard.pending_mutex);
            const auto& pending = insertion.clipboard.pending;
            if (pending.paste_counter == paste.paste_id) reads = pending.reads_after_write;
        }
        wait_for_paste_read(insertion, reads, paste.sequence_after_write);
        restore_clipboard_after_paste(insertion, paste.paste_id, paste.sequence_after_write);
    });
}

void drop_pending_restore_if_current(Insertion& insertion, std::uint64_t paste_id) {
    std::lock_guard lock(insertion.clipboard.pending_mutex);
    auto& pending = insertion.clipboard.pending;
    if (pending.paste_counter != paste_id) return;
    // The id stays, so the thread of this paste finds an unarmed slot and puts nothing back.
    pending.saved.reset();
    pending.armed = false;
}

bool clipboard_snapshot_save(Insertion& insertion) {
    auto& slots = insertion.clipboard;
    std::optional<SavedClipboard> saved;
    bool taken_over = false;
    {
        std::lock_guard lock(slots.pending_mutex);
        auto& pending = slots.pending;
        const std::uint32_t s = insertion.platform.clipboard.sequence_number();
        if (pending.armed &&
            (!pending.sequence_after_write || *pending.sequence_after_write == s)) {
            // The pending thread then finds a newer paste and skips.
            ++pending.paste_counter;
            pending.armed = false;
            saved = std::exchange(pending.saved, std::nullopt);
            taken_over = true;
            log::info(kLogTarget, "in-app paste: took over a pending restore");
        }
    }
    // Unlike prepare_paste_clipboard, there is no fallback to the text: an incomplete snapshot is
    // not stored and the answer is false.
    if (!taken_over) {
        auto snapshot = snapshot_clipboard(insertion);
        if (snapshot && !snapshot->incomplete) saved = std::move(*snapshot);
    }
    const bool stored = saved.has_value();
    std::lock_guard lock(slots.in_app_mutex);
    // The 0 is only a filler: an Armed save has no number until tie_in_app_restore gives it one.
    slots.in_app = {stored ? InAppState::Armed : InAppState::Empty, 0, std::move(saved)};
    return stored;
}

bool restore_in_app_clipboard(Insertion& insertion) {
    InAppClipboardRestore content;
    {
        std::lock_guard lock(insertion.clipboard.in_app_mutex);
        // Taking the content out under the lock lets only one caller restore it and leaves the
        // lock free during the clipboard work.
        content = std::exchange(insertion.clipboard.in_app, InAppClipboardRestore{});
    }
    if (content.state == InAppState::Empty || !content.saved) return false;
    const std::uint32_t c = insertion.platform.clipboard.sequence_number();
    const bool tied = content.state == InAppState::ArmedWithSequence;
    const PutBack put = !tied || c == content.sequence
                            ? put_back(insertion, *content.saved,
                                       tied ? std::optional(content.sequence) : std::nullopt)
                            : PutBack::ChangedMeanwhile;
    if (put == PutBack::ChangedMeanwhile) {
        log::info(
            kLogTarget,
            "in-app paste: restore skipped, clipboard changed after our write (count {} -> {})",
            content.sequence, insertion.platform.clipboard.sequence_number());
        return false;
    }
    log::info(kLogTarget, "in-app paste: restore ran ok={}", put == PutBack::Written);
    return put == PutBack::Written;
}

bool tie_in_app_restore(Insertion& insertion, std::uint32_t sequence) {
    std::lock_guard lock(insertion.clipboard.in_app_mutex);
    auto& in_app = insertion.clipboard.in_app;
    if (in_app.state != InAppState::Armed || !in_app.saved) return false;
    in_app.state = InAppState::ArmedWithSequence;
    in_app.sequence = sequence;
    return true;
}

void retie_in_app_restore(Insertion& insertion, std::uint32_t before, std::uint32_t after) {
    std::lock_guard lock(insertion.clipboard.in_app_mutex);
    auto& in_app = insertion.clipboard.in_app;
    // With before 210 and after 213, a slot tied to 210 moves to 213, while one tied to 205 is
    // left alone.
    if (in_app.state == InAppState::ArmedWithSequence && in_app.sequence == before) {
        in_app.sequence = after;
    }
}

void start_delayed_in_app_restore(Insertion& insertion, std::uint32_t sequence) {
    insertion.pacing.start_thread("clipboard-restore", [&insertion, sequence] {
        insertion.pacing.sleep_for(kRestoreDelay);
        {
            std::lock_guard lock(insertion.clipboard.in_app_mutex);
            const auto& in_app = insertion.clipboard.in_app;
            if (in_app.state != InAppState::ArmedWithSequence || in_app.sequence != sequence) {
                return;
            }
        }
        // Called after the lock is released, since restore_in_app_clipboard locks the same mutex,
        // which is not recursive.
        restore_in_app_clipboard(insertion);
    });
}

}  // namespace mt::services::text_insertion
