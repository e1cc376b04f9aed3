#pragma once
// The clipboard of a program without a display: there is none shared with other programs, so it
// never opens and nothing is ever said to be on it. (The simulated clipboard would hold the text
// in this process alone, where no application can paste it from.) It keeps the clipboard it
// replaces alive for the simulated parts that refer to it, without offering it.

#include "platform/clipboard.h"

#include <memory>

namespace mt::platform {

class HeadlessClipboard final : public Clipboard {
  public:
    explicit HeadlessClipboard(std::unique_ptr<Clipboard> replaced = nullptr)
        : replaced_(std::move(replaced)) {}
    std::optional<WindowHandle> create_owner_window() override { return std::nullopt; }
    void destroy_owner_window(WindowHandle) override {}
    bool open(std::optional<WindowHandle>) override { return false; }
    void close() override {}
    bool empty() override { return false; }
    std::vector<ClipboardFormat> formats() override { return {}; }
    std::optional<std::vector<std::uint8_t>> memory_block(ClipboardFormat) override {
        return std::nullopt;
    }
    std::optional<std::size_t> enhanced_metafile_size() override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> enhanced_metafile_bits(std::size_t) override {
        return std::nullopt;
    }
    bool set_data(ClipboardFormat, ClipboardHandle) override { return false; }
    std::optional<ClipboardHandle> allocate_block(std::span<const std::uint8_t>) override {
        return ClipboardHandle{1};
    }
    std::optional<ClipboardHandle> make_enhanced_metafile(std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    void free_handle(ClipboardHandle) override {}
    std::optional<ClipboardFormat> register_format(std::string_view) override {
        return std::nullopt;
    }
    std::uint32_t sequence_number() const override { return 0; }
    bool reaches_applications() const override { return false; }

  private:
    std::unique_ptr<Clipboard> replaced_;
};

}  // namespace mt::platform
