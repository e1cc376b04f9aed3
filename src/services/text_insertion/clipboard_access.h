#pragma once
// The low-level clipboard operations: open with retries, the private text write with its
// read-back, the text read, the full snapshot and the full restore. Each opens and closes the
// clipboard itself.

#include "services/text_insertion/insertion.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mt::services::text_insertion {

inline constexpr int kClipboardOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kClipboardOpenPause{15};

bool open_clipboard_with_retry(Insertion& insertion, std::optional<platform::WindowHandle> owner);
// A private write carries the three formats that keep it out of clipboard history, the cloud
// clipboard and clipboard monitors; when they cannot be set the clipboard is emptied instead.
bool set_clipboard(Insertion& insertion, std::string_view text, bool is_private);
std::optional<std::string> read_clipboard_text(Insertion& insertion);
std::optional<ClipboardSnapshot> snapshot_clipboard(Insertion& insertion);
bool restore_clipboard_snapshot(Insertion& insertion, const std::vector<ClipboardEntry>& entries);
// What putting a saved clipboard back came to.
enum class PutBack { Written, Failed, ChangedMeanwhile };
// A text or a snapshot back on the clipboard (a text is written non-private: it is the user's).
// With `sequence`, only while the clipboard is still at that sequence number once it is held;
// else it is left as another writer left it.
PutBack put_back(Insertion& insertion, const SavedClipboard& saved,
                 std::optional<std::uint32_t> sequence = std::nullopt);

}  // namespace mt::services::text_insertion
