#pragma once
// Small Unicode-aware text helpers over UTF-8 strings: white-space trimming by the Unicode
// White_Space property and cutting to a number of characters (Unicode scalar values).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mt::services {

// True when the UTF-8 character starting at `text[0]` has the White_Space property; its byte
// length goes to `length` (1 for a malformed sequence, which is not white space).
bool starts_with_white_space(std::string_view text, std::size_t& length) noexcept;

std::string_view trim_leading_white_space(std::string_view text) noexcept;
std::string_view trim_trailing_white_space(std::string_view text) noexcept;
std::string_view trim_white_space(std::string_view text) noexcept;

// The first `count` characters of `text`, never splitting one; the whole text when shorter.
std::string_view truncate_chars(std::string_view text, std::size_t count) noexcept;

// At most `max_bytes` bytes of `text`, cut before a character that would not fit whole.
std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) noexcept;

// Incremental UTF-8 validation for data read in pieces (files, streams).
class Utf8Validator {
public:
    void feed(std::string_view bytes) noexcept;
    // True when everything fed so far is valid UTF-8 ending on a character boundary.
    bool complete() const noexcept { return valid_ && pending_ == 0; }

private:
    bool valid_ = true;
    int pending_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace mt::services
