/*
 * Reads and writes the system clipboard, as text or as a whole set of formats. A write builds its
 * memory blocks first, then opens the clipboard, empties it, sets the data and closes it, so a
 * failed allocation leaves the old content alone. A block belongs to this code until set_data
 * accepts it and to the clipboard afterwards; the failure paths free just what was not accepted. A
 * caller may tie a write to a sequence number, which is checked once the clipboard is held.
 */
#include "services/text_insertion/clipboard_access.h"

#include "base/logging.h"
#include "base/text/utf16.h"

#include <array>
#include <cstring>

namespace mt::services::text_insertion {
namespace {

using platform::ClipboardFormat;
using platform::ClipboardHandle;

struct PrivacyMark {
    std::string_view name;
    std::uint32_t value;
};
// Each value goes out as a four-byte DWORD: 1 becomes 01 00 00 00, and the zeros are real payloads
// that answer "no".
constexpr std::array<PrivacyMark, 3> kPrivacyMarks = {{
    {"ExcludeClipboardContentFromMonitorProcessing", 1},
    {"CanIncludeInClipboardHistory", 0},
    {"CanUploadToCloudClipboard", 0},
}};

// The owner window for one write, destroyed when the write is over.
class OwnerWindow {
  public:
    explicit OwnerWindow(platform::Clipboard& clipboard) : clipboard_(clipboard) {
        window_ = clipboard.create_owner_window();
        if (!window_) {
            log::warn(kLogTarget, "clipboard: could not create an owner window; writing without one");
        }
    }
    ~OwnerWindow() {
        if (window_) clipboard_.destroy_owner_window(*window_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    std::optional<platform::WindowHandle> handle() const { return window_; }

  private:
    platform::Clipboard& clipboard_;
    std::optional<platform::WindowHandle> window_;
};

// The extra unit stays zero and ends the text, as the Unicode text format requires. Units are
// stored low byte first: the euro sign, 0x20AC, becomes AC 20 00 00.
std::vector<std::uint8_t> utf16_block(std::u16string_view units) {
    std::vector<std::uint8_t> bytes((units.size() + 1) * 2, 0);
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return bytes;
}

// Formats that snapshot_clipboard does not ask memory_block for, such as bitmaps and palettes,
// whose handles are GDI objects and not memory. The enhanced metafile is absent because the
// snapshot reads it by calls of its own.
bool is_uncopied(ClipboardFormat f) {
    using namespace platform;
    return f == kFormatBitmap || f == kFormatMetafilePicture || f == kFormatPalette ||
           f == kFormatOwnerDisplay || f == kFormatDisplayText || f == kFormatDisplayBitmap ||
           f == kFormatDisplayEnhancedMetafile ||
           (f >= kFirstGdiObjectFormat && f <= kLastGdiObjectFormat);
}

// Sets the three privacy formats; false at the first that cannot be registered, built or set.
bool set_privacy_marks(platform::Clipboard& clipboard) {
    // Needs the clipboard open and already emptied. Marks set before a failing one stay there, so
    // on false the caller has to empty the clipboard.
    for (const auto& mark : kPrivacyMarks) {
        std::array<std::uint8_t, 4> value{};
        std::memcpy(value.data(), &mark.value, 4);  // little-endian DWORD
        auto format = clipboard.register_format(mark.name);
        std::optional<ClipboardHandle> block;
        if (format) block = clipboard.allocate_block(value);
        const bool set = block && clipboard.set_data(*format, *block);
        if (!set) {
            if (block) clipboard.free_handle(*block);
            log::error(kLogTarget, "set_clipboard: could not set privacy format {}; clipboard cleared",
                       mark.name);
            return false;
        }
    }
    return true;
}

}  // namespace

bool open_clipboard_with_retry(Insertion& insertion, std::optional<platform::WindowHandle> owner) {
    // Ten attempts have nine pauses between them, so a busy clipboard costs at most 9 x 15 = 135
    // ms of requested sleep.
    for (int attempt = 1; attempt <= kClipboardOpenAttempts; ++attempt) {
        if (insertion.platform.clipboard.open(owner)) return true;
        if (attempt < kClipboardOpenAttempts) insertion.pacing.sleep_for(kClipboardOpenPause);
    }
    return false;
}

namespace {

enum class Opened { Yes, Busy, Changed };

// Opens the clipboard for a write. With `only_at`, a clipboard no longer at that sequence number
// once held is closed again untouched: a look before opening leaves room for another write
// between the look and this one.
Opened open_for_write(Insertion& insertion, std::optional<platform::WindowHandle> owner,
                      std::optional<std::uint32_t> only_at) {
    if (!open_clipboard_with_retry(insertion, owner)) return Opened::Busy;
    if (only_at && insertion.platform.clipboard.sequence_number() != *only_at) {
        // After Changed, as after Busy, the clipboard is not held: callers free their blocks but
        // must not close it.
        insertion.platform.clipboard.close();
        return Opened::Changed;
    }
    return Opened::Yes;
}

PutBack write_text(Insertion& insertion, std::string_view text, bool is_private,
                   std::optional<std::uint32_t> only_at) {
    auto& clipboard = insertion.platform.clipboard;
    const auto bytes = utf16_block(base::text::utf16::to_utf16(text));
    auto block = clipboard.allocate_block(bytes);
    if (!block) {
        log::error(kLogTarget, "set_clipboard: could not allocate {} bytes", bytes.size());
        return PutBack::Failed;
    }
    {
        // The window has to outlive close(), and it is gone at the end of this scope, before the
        // read-back opens the clipboard again.
        OwnerWindow owner(clipboard);
        const Opened opened = open_for_write(insertion, owner.handle(), only_at);
        if (opened != Opened::Yes) {
            clipboard.free_handle(*block);
            if (opened == Opened::Changed) return PutBack::ChangedMeanwhile;
            if (clipboard.reaches_applications()) {
                log::error(kLogTarget, "set_clipboard: the clipboard is busy");
            } else {
                log::error(kLogTarget, "set_clipboard: this desktop offers programs no clipboard");
            }
            return PutBack::Failed;
        }
        // Emptying discards the former content. A failure after this step cannot bring it back, so
        // whoever needs it must have saved it before.
        if (!clipboard.empty()) {
            clipboard.close();
            clipboard.free_handle(*block);
            log::error(kLogTarget, "set_clipboard: could not clear the clipboard");
            return PutBack::Failed;
        }
        if (!clipboard.set_data(platform::kFormatUnicodeText, *block)) {
            clipboard.free_handle(*block);
            log::error(kLogTarget, "set_clipboard: SetClipboardData failed");
            clipboard.close();
            return PutBack::Failed;
        }
        // The marks are set while the clipboard is still held, so no other program can open it and
        // find the text without them. The text block is not freed on failure, because the
        // clipboard has already taken it over.
        if (is_private && !set_privacy_marks(clipboard)) {
            // The text is never left on the clipboard without all three marks.
            (void)clipboard.empty();
            clipboard.close();
            return PutBack::Failed;
        }
        clipboard.close();
    }
    // Success is judged by reading the text back, not by the results of the calls alone. If
    // another program writes between the close and this read, or the text does not survive the
    // round trip through UTF-16, the answer is Failed.
    auto back = read_clipboard_text(insertion);
    if (back && *back == text) return PutBack::Written;
    log::error(kLogTarget, "set_clipboard: the clipboard does not hold the new text");
    return PutBack::Failed;
}

// handles[i] belongs to entries[i] throughout. An entry that cannot be rebuilt ends the call
// before the clipboard is even opened.
PutBack write_entries(Insertion& insertion, const std::vector<ClipboardEntry>& entries,
                      std::optional<std::uint32_t> only_at) {
    auto& clipboard = insertion.platform.clipboard;
    std::vector<ClipboardHandle> handles;
    handles.reserve(entries.size());
    auto free_all = [&](std::size_t from) {
        for (std::size_t i = from; i < handles.size(); ++i) clipboard.free_handle(handles[i]);
    };
    for (const auto& entry : entries) {
        auto handle = entry.format == platform::kFormatEnhancedMetafile
                          ? clipboard.make_enhanced_metafile(entry.data)
                          : clipboard.allocate_block(entry.data);
        if (!handle) {
            free_all(0);
            log::error(kLogTarget, "restore_clipboard_snapshot: could not allocate memory");
            return PutBack::Failed;
        }
        handles.push_back(*handle);
    }
    OwnerWindow owner(clipboard);
    const Opened opened = open_for_write(insertion, owner.handle(), only_at);
    if (opened != Opened::Yes) {
        free_all(0);
        if (opened == Opened::Changed) return PutBack::ChangedMeanwhile;
        log::error(kLogTarget, "restore_clipboard_snapshot: the clipboard is busy");
        return PutBack::Failed;
    }
    if (!clipboard.empty()) {
        clipboard.close();
        free_all(0);
        return PutBack::Failed;
    }
    bool all_set = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A refused entry does not stop the others. With three entries and the second refused, the
        // first and third are on the clipboard and the result is still Failed.
        if (!clipboard.set_data(entries[i].format, handles[i])) {
            clipboard.free_handle(handles[i]);
            all_set = false;
        }
    }
    clipboard.close();
    return all_set ? PutBack::Written : PutBack::Failed;
}

}  // namespace

bool set_clipboard(Insertion& insertion, std::string_view text, bool is_private) {
    return write_text(insertion, text, is_private, std::nullopt) == PutBack::Written;
}

// None means that the clipboard stayed busy or gave no Unicode text; an empty string means that
// there is such text but it has no characters.
std::optional<std::string> read_clipboard_text(Insertion& insertion) {
    auto& clipboard = insertion.platform.clipboard;
    if (!open_clipboard_with_retry(insertion, std::nullopt)) return std::nullopt;
    auto block = clipboard.memory_block(platform::kFormatUnicodeText);
    clipboard.close();
    if (!block) return std::nullopt;
    std::u16string units;
    units.reserve(block->size() / 2);
    // Stops at the first zero unit, since a block may be larger than its text. A lone last byte is
    // ignored: 5 bytes give at most two units.
    for (std::size_t i = 0; i + 1 < block->size(); i += 2) {
        const auto unit = static_cast<char16_t>((*block)[i] | ((*block)[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return base::text::utf16::from_utf16(units);
}

// None is returned only when the clipboard could not be opened; a format that fails to copy sets
// the incomplete flag and the others are kept.
std::optional<ClipboardSnapshot> snapshot_clipboard(Insertion& insertion) {
    using namespace platform;
    auto& clipboard = insertion.platform.clipboard;
    if (!open_clipboard_with_retry(insertion, std::nullopt)) return std::nullopt;
    ClipboardSnapshot snapshot;
    bool bitmap = false, dib = false, metafile_picture = false, enhanced = false, other = false;
    for (ClipboardFormat format : clipboard.formats()) {
        if (format == kFormatEnhancedMetafile) {
            auto size = clipboard.enhanced_metafile_size();
            std::optional<std::vector<std::uint8_t>> bits;
            if (size && *size > 0) bits = clipboard.enhanced_metafile_bits(*size);
            if (!bits || bits->size() != *size) {
                snapshot.incomplete = true;
                continue;
            }
            snapshot.entries.push_back({format, std::move(*bits)});
            enhanced = true;
        } else if (is_uncopied(format)) {
            if (format == kFormatBitmap) {
                bitmap = true;
            } else if (format == kFormatMetafilePicture) {
                metafile_picture = true;
            } else {
                other = true;
            }
        } else if (auto block = clipboard.memory_block(format)) {
            snapshot.entries.push_back({format, std::move(*block)});
            if (format == kFormatDib || format == kFormatDibV5) dib = true;
        } else {
            snapshot.incomplete = true;
        }
    }
    clipboard.close();
    // Decided after the loop because the formats can come in either order. Windows makes a bitmap
    // from a DIB and a metafile picture from an enhanced metafile, so those two are no loss when
    // their source was copied. A bitmap beside a copied DIB is complete; a bitmap alone is not.
    if ((bitmap && !dib) || (metafile_picture && !enhanced) || other) snapshot.incomplete = true;
    return snapshot;
}

bool restore_clipboard_snapshot(Insertion& insertion, const std::vector<ClipboardEntry>& entries) {
    return write_entries(insertion, entries, std::nullopt) == PutBack::Written;
}

PutBack put_back(Insertion& insertion, const SavedClipboard& saved, std::optional<std::uint32_t> sequence) {
    if (const auto* text = std::get_if<std::string>(&saved)) {
        return write_text(insertion, *text, false, sequence);
    }
    return write_entries(insertion, std::get<ClipboardSnapshot>(saved).entries, sequence);
}

}  // namespace mt::services::text_insertion
