#include "services/document_terms/page_text.h"

namespace mt::services::document_terms {

std::string cut_text_to_limit(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // Back over continuation bytes so the cut does not split a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::vector<PageText> cap_page_texts(std::vector<PageText> pages) {
    std::size_t budget = kTextLimitBytes;
    std::vector<PageText> kept;
    for (auto& page : pages) {
        if (budget == 0) break;
        page.text = cut_text_to_limit(std::move(page.text), budget);
        budget -= page.text.size();
        kept.push_back(std::move(page));
    }
    return kept;
}

}  // namespace mt::services::document_terms
