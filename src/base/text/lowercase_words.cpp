#include "base/text/lowercase_words.h"

#include "base/text/unicode.h"

namespace mt::base::text {

bool LowercaseWords::next(std::string& word) {
    while (pos_ < text_.size()) {
        const auto c = decode_at(text_, pos_);
        if (is_alphanumeric(c.cp)) break;
        pos_ += c.size;
    }
    if (pos_ >= text_.size()) return false;
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
        const auto c = decode_at(text_, pos_);
        if (!is_alphanumeric(c.cp)) break;
        pos_ += c.size;
    }
    // The whole run at once, so that a final sigma is lower-cased in its context.
    word = to_lower(text_.substr(start, pos_ - start));
    return true;
}

std::vector<std::string> lowercase_words(std::string_view text) {
    std::vector<std::string> words;
    LowercaseWords walk(text);
    std::string word;
    while (walk.next(word)) words.push_back(word);
    return words;
}

}  // namespace mt::base::text
