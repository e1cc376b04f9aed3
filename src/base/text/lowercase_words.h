#pragma once
// The word iterator of spoken names and spoken phrases: maximal runs of letters and digits
// (Unicode Alphabetic or Numeric), each lower-cased with the full mapping; everything else
// separates words and yields nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mt::base::text {

class LowercaseWords {
public:
    explicit LowercaseWords(std::string_view text) : text_(text) {}

    // Writes the next word into `word`; false when none is left.
    bool next(std::string& word);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Every word of the text, in order.
std::vector<std::string> lowercase_words(std::string_view text);

}  // namespace mt::base::text
