#include "services/text/word_list_text.h"

#include "base/text/unicode.h"

namespace mt::services::text {

WordListSet parse_word_list(std::string_view text, WordListShape shape) {
    WordListSet words;
    words.reserve(shape.expected);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = base::text::trim_white_space(text.substr(start, end - start));
        if (!piece.empty() && !(shape.skip_comments && piece.front() == '#')) words.insert(piece);
        start = end + 1;
    }
    return words;
}

}  // namespace mt::services::text
