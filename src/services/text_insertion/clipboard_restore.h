#pragma once
// Keeping the user's clipboard across the program's pastes: what is saved before a paste, when
// it comes back (about a second after the paste, only when nothing else touched the clipboard
// since the program's write), and the take-overs between the two restore slots.

#include "services/text_insertion/insertion.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mt::services::text_insertion {

inline constexpr std::chrono::seconds kRestoreDelay{1};
// Where the system counts the reads of a paste: how much longer a restore waits for an
// application that has not read it yet (a busy machine), polling this often.
inline constexpr std::chrono::seconds kPasteReadLimit{10};
inline constexpr std::chrono::milliseconds kPasteReadPoll{10};

struct PreparedPaste {
    std::uint64_t paste_id = 0;
    std::uint32_t sequence_after_write = 0;
};

// Saves what must be put back and writes `text` privately; none when it could not be written.
std::optional<PreparedPaste> prepare_paste_clipboard(Insertion& insertion, std::string_view text);
// The restore of one paste (its own thread sleeps first: see start_restore_after_paste).
void restore_clipboard_after_paste(Insertion& insertion, std::uint64_t paste_id,
                                   std::optional<std::uint32_t> sequence);
void start_restore_after_paste(Insertion& insertion, PreparedPaste paste);
// Records the program's write just made into the pending slot: its sequence number and the reads
// counted so far.
void note_own_write(Insertion& insertion, PendingClipboardRestore& pending);
// Waits until an application has read the program's content since `reads_before`, the clipboard
// changed from `sequence`, or kPasteReadLimit passed; at once where reads are not counted.
// Putting the clipboard back before the application has read the paste would lose it.
void wait_for_paste_read(Insertion& insertion, std::optional<std::uint64_t> reads_before,
                         std::uint32_t sequence);
// Forgets the saved clipboard when `paste_id` is still the newest paste.
void drop_pending_restore_if_current(Insertion& insertion, std::uint64_t paste_id);

// The main window's page, around its own pastes.
bool clipboard_snapshot_save(Insertion& insertion);
bool restore_in_app_clipboard(Insertion& insertion);
// Gives a saved in-app clipboard without a sequence number this one; answers whether it did.
bool tie_in_app_restore(Insertion& insertion, std::uint32_t sequence);
// The program wrote the clipboard again for the same paste: a restore tied to `before` is tied
// to `after` instead.
void retie_in_app_restore(Insertion& insertion, std::uint32_t before, std::uint32_t after);
// Its own thread: after 1 s, the in-app restore when it is still tied to `sequence`.
void start_delayed_in_app_restore(Insertion& insertion, std::uint32_t sequence);

}  // namespace mt::services::text_insertion
