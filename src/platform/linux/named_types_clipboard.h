#pragma once
// What the desktop's clipboards of named types (X targets, Wayland MIME types) do alike: they
// keep the program's formats and blocks in a book, carry no metafiles and need no owner window,
// offer the Unicode text as UTF-8, and stand the program's private formats for one hint that
// clipboard managers know.

#include "platform/clipboard.h"
#include "platform/linux/clipboard_book.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::platform::linux_impl {

class NamedTypesClipboard : public Clipboard {
  public:
    std::optional<WindowHandle> create_owner_window() final { return WindowHandle{1}; }
    void destroy_owner_window(WindowHandle) final {}

    std::optional<std::size_t> enhanced_metafile_size() final { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> enhanced_metafile_bits(std::size_t) final {
        return std::nullopt;
    }

    std::optional<ClipboardHandle> allocate_block(std::span<const std::uint8_t> bytes) final;
    std::optional<ClipboardHandle> make_enhanced_metafile(std::span<const std::uint8_t>) final {
        return std::nullopt;
    }
    void free_handle(ClipboardHandle handle) final;
    std::optional<ClipboardFormat> register_format(std::string_view name) final;

  protected:
    // `text_name` is the clipboard's own name for UTF-8 text.
    explicit NamedTypesClipboard(std::string text_name) : book_(std::move(text_name)) {}

    // The type a write of `format` goes out under and the bytes offered for it, the held block
    // taken; none for a format never named or a block not held. Under `mutex_`.
    std::optional<std::pair<std::string, std::vector<std::uint8_t>>> take_offer(
        ClipboardFormat format, ClipboardHandle handle);
    // Whether content offering `type` is marked secret: such content is never kept past the
    // program.
    static bool is_secret_type(std::string_view type);
    // The block the program reads for `format` from the bytes offered for it.
    static std::vector<std::uint8_t> block_of(ClipboardFormat format,
                                              const std::vector<std::uint8_t>& bytes);

    std::mutex mutex_;
    ClipboardBook book_;  // under `mutex_`
};

}  // namespace mt::platform::linux_impl
