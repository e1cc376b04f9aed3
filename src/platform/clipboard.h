#pragma once
// The system clipboard, shared with every other program: it must be opened before it is read or
// written and closed soon after; data are handed over as handles the program builds first (a
// block of memory, or an enhanced metafile from its bits). Some formats hold handle kinds the
// program cannot copy (bitmaps, palettes, metafile pictures, owner-drawn and display formats).

#include "platform/foreground_windows.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace mt::platform {

using ClipboardFormat = std::uint32_t;

inline constexpr ClipboardFormat kFormatBitmap = 2;
inline constexpr ClipboardFormat kFormatMetafilePicture = 3;
inline constexpr ClipboardFormat kFormatDib = 8;
inline constexpr ClipboardFormat kFormatPalette = 9;
inline constexpr ClipboardFormat kFormatUnicodeText = 13;
inline constexpr ClipboardFormat kFormatEnhancedMetafile = 14;
inline constexpr ClipboardFormat kFormatDibV5 = 17;
inline constexpr ClipboardFormat kFormatOwnerDisplay = 128;
inline constexpr ClipboardFormat kFormatDisplayText = 130;
inline constexpr ClipboardFormat kFormatDisplayBitmap = 131;
inline constexpr ClipboardFormat kFormatDisplayEnhancedMetafile = 142;
inline constexpr ClipboardFormat kFirstGdiObjectFormat = 768;
inline constexpr ClipboardFormat kLastGdiObjectFormat = 1023;

// A handle the program built; owned by the program until the clipboard accepts it.
struct ClipboardHandle {
    std::uint64_t id = 0;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // A hidden window that owns the clipboard while the program writes; none when it cannot be
    // made.
    virtual std::optional<WindowHandle> create_owner_window() = 0;
    virtual void destroy_owner_window(WindowHandle window) = 0;

    // One attempt; false while another program has it open.
    virtual bool open(std::optional<WindowHandle> owner) = 0;
    virtual void close() = 0;
    // These need the clipboard open.
    virtual bool empty() = 0;
    virtual std::vector<ClipboardFormat> formats() = 0;  // in enumeration order
    // A memory format's block, whole (its allocated size); none when the handle is unreadable
    // or the block cannot be locked.
    virtual std::optional<std::vector<std::uint8_t>> memory_block(ClipboardFormat format) = 0;
    // An enhanced metafile's bits: the size first, then exactly that many bytes.
    virtual std::optional<std::size_t> enhanced_metafile_size() = 0;
    virtual std::optional<std::vector<std::uint8_t>> enhanced_metafile_bits(std::size_t size) = 0;
    // The clipboard takes the handle over when this answers true.
    virtual bool set_data(ClipboardFormat format, ClipboardHandle handle) = 0;

    // Handles; these need no open clipboard.
    virtual std::optional<ClipboardHandle> allocate_block(std::span<const std::uint8_t> bytes) = 0;
    virtual std::optional<ClipboardHandle> make_enhanced_metafile(
        std::span<const std::uint8_t> bits) = 0;
    virtual void free_handle(ClipboardHandle handle) = 0;

    virtual std::optional<ClipboardFormat> register_format(std::string_view name) = 0;
    // Raised by the system at every change of the clipboard's content.
    virtual std::uint32_t sequence_number() const = 0;
    // How many times other applications have read the program's own content, for systems where
    // a paste reads it only when the application gets to it (X); none where the content is
    // handed over when written.
    virtual std::optional<std::uint64_t> own_content_reads() const { return std::nullopt; }
    // Whether other applications can paste what the program writes; false where the desktop
    // lets no background program set the clipboard.
    virtual bool reaches_applications() const { return true; }
    // Hands the content the program still owns to `keeper`, an executable that serves it after
    // the program quits, until another application takes the clipboard, as clipboard tools do.
    // The keeper's process; none where nothing was handed over: nothing of the program's own is
    // there, its content is marked secret (it goes when the program goes), or the system keeps
    // content without its owner.
    virtual std::optional<std::uint32_t> hand_to_keeper(const std::filesystem::path& keeper) {
        (void)keeper;
        return std::nullopt;
    }
};

}  // namespace mt::platform
