// The main window's Copy: the transcript on the clipboard, marked private.
#include "services/text_insertion/chosen_text_pastes.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/insertion_messages.h"

namespace mt::services::text_insertion {

std::expected<void, std::string> copy_text_private(Insertion& insertion, std::string_view text) {
    if (!set_clipboard(insertion, text, true)) return std::unexpected(std::string(kCouldNotCopy));
    return {};
}

}  // namespace mt::services::text_insertion
