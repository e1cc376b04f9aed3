#include "platform/linux/named_types_clipboard.h"

#include "platform/linux/clipboard_text_blocks.h"

namespace mt::platform::linux_impl {
namespace {

// Clipboard managers and history tools here leave alone content that carries KDE's
// password-manager hint; the private formats the callers set all stand for that one type, and
// none of their own names is offered.
constexpr const char* kPrivacyHintType = "x-kde-passwordManagerHint";
constexpr std::string_view kPrivacyHintValue = "secret";

bool is_privacy_format(std::string_view name) {
    return name == "ExcludeClipboardContentFromMonitorProcessing" ||
           name == "CanIncludeInClipboardHistory" || name == "CanUploadToCloudClipboard";
}

}  // namespace

std::optional<ClipboardHandle> NamedTypesClipboard::allocate_block(
    std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    return book_.add(bytes);
}

void NamedTypesClipboard::free_handle(ClipboardHandle handle) {
    std::lock_guard lock(mutex_);
    book_.free(handle);
}

std::optional<ClipboardFormat> NamedTypesClipboard::register_format(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return book_.format_for(std::string(name));
}

std::optional<std::pair<std::string, std::vector<std::uint8_t>>> NamedTypesClipboard::take_offer(
    ClipboardFormat format, ClipboardHandle handle) {
    const std::string* name = book_.name_of(format);
    if (name == nullptr || !book_.holds(handle)) return std::nullopt;
    std::vector<std::uint8_t> block = *book_.take(handle);
    if (is_privacy_format(*name)) {
        return std::pair{
            std::string(kPrivacyHintType),
            std::vector<std::uint8_t>(kPrivacyHintValue.begin(), kPrivacyHintValue.end())};
    }
    if (format == kFormatUnicodeText) return std::pair{*name, utf8_from_utf16_block(block)};
    return std::pair{*name, std::move(block)};
}

bool NamedTypesClipboard::is_secret_type(std::string_view type) { return type == kPrivacyHintType; }

std::vector<std::uint8_t> NamedTypesClipboard::block_of(ClipboardFormat format,
                                                        const std::vector<std::uint8_t>& bytes) {
    return format == kFormatUnicodeText ? utf16_block_from_utf8(bytes) : bytes;
}

}  // namespace mt::platform::linux_impl
