#pragma once
// The unit every document reader answers, and the limit on how much text one file gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::document_terms {

inline constexpr std::size_t kTextLimitBytes = 4'000'000;

struct PageText {
    std::string text;
    bool ocr = false;  // read by text recognition (a PDF page or a picture frame)
};

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_text_to_limit(std::string text, std::size_t limit = kTextLimitBytes);

// The pages in order within one shared budget of 4,000,000 bytes: the page that passes it is
// cut, the pages after it are dropped.
std::vector<PageText> cap_page_texts(std::vector<PageText> pages);

}  // namespace mt::services::document_terms
