/*
 * Holds the one lock that backup work shares and turns a bundle identifier into a label usable in
 * file names.
 */
#include "services/backup/backup_context.h"

namespace mt::services::backup {

std::mutex& backup_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::string> backup_file_label(std::string_view bundle_identifier) {
    if (bundle_identifier.empty()) return std::nullopt;
    std::string label;
    // Each character of the identifier, not each byte, becomes one '-'.
    for (std::size_t i = 0; i < bundle_identifier.size(); ++i) {
        const auto c = static_cast<unsigned char>(bundle_identifier[i]);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (kept) {
            label.push_back(static_cast<char>(c));
        } else if ((c & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (10xxxxxx) add nothing, so a two-byte "é", 0xC3 0xA9, gives
            // one '-' from its first byte.
            label.push_back('-');
        }
    }
    return label;
}

}  // namespace mt::services::backup
