#pragma once
// Text of the files the scan reads itself: plain-text files and Word documents (.docx).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mt::services::document_terms {

inline constexpr std::uint64_t kDocumentPartLimit = 67'108'864;
inline constexpr std::string_view kDocumentTooLarge = "too large: its text part is over 64 MB";

// UTF-16 by its byte-order mark, else UTF-8 (a mark dropped); bad bytes become U+FFFD.
std::string decode_plain_text(std::string_view bytes);

// The text of the document's "w:t" elements, a space for tabs and breaks, a line feed after
// each paragraph; or the archive reader's failure text.
std::expected<std::string, std::string> read_docx_text(std::string_view bytes);

// "could not be read ({failure})".
std::string read_failure_message(std::string_view failure);

}  // namespace mt::services::document_terms
