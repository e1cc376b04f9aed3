#include "app/truncate_chars.h"

namespace mt::app {
namespace {

// A character starts at every byte that is not a continuation byte (10xxxxxx).
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_char(text[i])) continue;
        if (seen == n) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += starts_char(c) ? 1 : 0;
    return count;
}

}  // namespace mt::app
