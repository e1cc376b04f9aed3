#pragma once
// The text encodings of imported files decided from the file's first bytes, and text decoded
// piece by piece, so that a large file never has to be in memory whole. Decoding the pieces
// one after the other gives the same text as decoding the whole at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace mt::base::text {

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian, WindowsLatin };

struct EncodingChoice {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t mark_bytes = 0;  // the byte-order mark skipped at the start
    bool repair = false;         // UTF-8 after a mark: ill-formed bytes become U+FFFD
    std::string_view name;       // kEncodingUtf8, kEncodingUtf16 or kEncodingWindowsLatin
};

// How many of the first bytes the choice looks at: the mark, and the zero bytes of UTF-16.
inline constexpr std::size_t kEncodingSampleBytes = 4000;

// True when the choice from `head` (the file's first kEncodingSampleBytes bytes, or all of a
// shorter file) depends on whether the whole file is valid UTF-8.
bool choice_needs_utf8_check(std::string_view head);

// The encoding of a file that starts with `head`; `valid_utf8` (of the whole file) is read only
// when choice_needs_utf8_check(head).
EncodingChoice choose_text_encoding(std::string_view head, bool valid_utf8);

// Whether bytes handed over in pieces are valid UTF-8 as a whole.
class Utf8Check {
  public:
    void add(std::string_view bytes);
    bool valid();

  private:
    std::string pending_;  // a sequence cut at the end of the last piece
    bool valid_ = true;
};

class TextStreamDecoder {
  public:
    explicit TextStreamDecoder(EncodingChoice choice) : choice_(choice), skip_(choice.mark_bytes) {}
    // Appends the text of `bytes`, keeping a character cut at their end for the next piece.
    void decode(std::string_view bytes, std::string& out);
    // Appends what the last piece left.
    void finish(std::string& out);

  private:
    void decode_complete(std::string_view bytes, std::string& out) const;

    EncodingChoice choice_;
    std::size_t skip_;
    std::string pending_;
};

}  // namespace mt::base::text
