#pragma once
// Cutting UTF-8 text to a budget without splitting a character, and validating UTF-8 that is
// read in pieces. Allocation-free, so the panic report can use them.

#include <cstddef>
#include <string_view>

namespace mt::base {

// The first `count` characters (Unicode scalar values) of `text`; the whole text when shorter.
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

}  // namespace mt::base
