/*
 * Reads an envelope in one pass when it has the plain shape the writer produces, and returns
 * nothing for everything else. Scanner walks the text through a source: TextSource has a single
 * window over memory, FileSource refills a buffer from a stdio file. An empty result is no verdict
 * on the text, so no reason is given; the caller goes to the strict reader for that. The scanner
 * may therefore decline valid JSON, but must not accept what the strict reader would refuse.
 */
#include "services/backup/envelope_scanner.h"

#include "platform/posix/signal_safe_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mt::services::backup {

namespace {

// A source hands out its text in windows; `peek` and `take` cross from one window to the next.
class TextSource {
  public:
    explicit TextSource(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
    // The cast keeps a byte of 0xFF from turning into -1, which stands for the end of the text.
    int peek() const { return at_ == end_ ? -1 : static_cast<unsigned char>(*at_); }
    // Does no check of its own: call it only after peek() has returned a character.
    void take() { ++at_; }
    const char* at() const { return at_; }
    const char* end() const { return end_; }
    void move_to(const char* at) { at_ = at; }
    std::size_t size_hint() const { return static_cast<std::size_t>(end_ - at_); }

  private:
    const char* at_;
    const char* end_;
};

// Pointers from at() and end() lead into the buffer and describe the old window once peek() has
// refilled it. Copying a source would leave the copy pointing into the first one's buffer.
class FileSource {
  public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*at_);
    }
    void take() { ++at_; }
    const char* at() const { return at_; }
    const char* end() const { return end_; }
    void move_to(const char* at) { at_ = at; }
    // What is left of the file, for reserving the byte array once.
    std::size_t size_hint() const {
        const long position = std::ftell(file_);
        const std::int64_t size = platform::file_size(::fileno(file_));
        // Zero means unknown. The hint only sizes a reservation, so the arrays then grow as they
        // are filled.
        if (size < 0 || position < 0 || size < position) return 0;
        // The stream's position is already past the whole window, so the window's unread
        // characters are added back.
        return static_cast<std::size_t>(size - position) + static_cast<std::size_t>(end_ - at_);
    }

  private:
    bool refill() {
        const std::size_t length = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = buffer_.data();
        end_ = at_ + length;
        // A failed read and the end of the file both give false here; scan_encrypted_backup tells
        // them apart afterwards with ferror.
        return length > 0;
    }

    std::FILE* file_;
    std::array<char, 64 * 1024> buffer_{};
    // Both start as null and so equal, which makes the first peek() fill the buffer.
    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

// The values index kMembers and number the bits of seen_, so the enum and the names must keep the
// same order.
enum class Member : unsigned { Version, CreatedAt, Nonce, Ciphertext, KdfSalt, PasswordSalt };
constexpr std::array<std::string_view, 6> kMembers{"version",    "created_at", "nonce",
                                                   "ciphertext", "kdf_salt",   "password_salt"};
// The lowest four bits, 15 in all; the salts at bits 4 and 5 may be missing.
constexpr unsigned kRequired = (1U << unsigned(Member::Version)) | (1U << unsigned(Member::CreatedAt)) |
                               (1U << unsigned(Member::Nonce)) | (1U << unsigned(Member::Ciphertext));

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A character that would make the number before it a different token (a fraction, an exponent,
// a longer number): the strict reader decides those.
bool continues_number(int c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E'; }

template <class Source>
class Scanner {
  public:
    explicit Scanner(Source& in) : in_(in) {}

    std::optional<EncryptedBackup> scan() {
        skip_space();
        if (!take('{')) return std::nullopt;
        for (;;) {
            skip_space();
            if (!read_plain_string(key_) || !next_after_space(':')) return std::nullopt;
            skip_space();
            if (!read_member()) return std::nullopt;
            skip_space();
            // After a comma the loop demands another key, so a trailing comma is declined, as is
            // an empty object at the start.
            if (take(',')) continue;
            if (take('}')) break;
            return std::nullopt;
        }
        skip_space();
        // Text after the closing brace and a missing member are both left to the strict reader,
        // which names them.
        if (in_.peek() != -1 || (seen_ & kRequired) != kRequired) return std::nullopt;
        return std::move(backup_);
    }

  private:
    bool read_member() {
        std::size_t index = 0;
        while (index < kMembers.size() && kMembers[index] != key_) ++index;
        // Unknown members are valid, but skipping their values is the strict reader's work.
        if (index == kMembers.size()) return false;
        const unsigned bit = 1U << index;
        if ((seen_ & bit) != 0) return false;
        seen_ |= bit;
        switch (static_cast<Member>(index)) {
            case Member::Version:
                return read_u32(backup_.version);
            case Member::CreatedAt:
                return read_plain_string(backup_.created_at);
            case Member::Nonce:
                return read_bytes(backup_.nonce);
            case Member::Ciphertext:
                // The one large array: room for all of it once, so it never moves.
                backup_.ciphertext.reserve(in_.size_hint() / 2 + 1);
                return read_bytes(backup_.ciphertext);
            case Member::KdfSalt:
                return read_salt(backup_.kdf_salt);
            case Member::PasswordSalt:
                return read_salt(backup_.password_salt);
        }
        return false;
    }

    // A null salt is an absent one.
    bool read_salt(std::optional<Bytes>& salt) {
        if (in_.peek() != 'n') return read_bytes(salt.emplace());
        for (const char c : std::string_view("null")) {
            if (!take(c)) return false;
        }
        // Turns down a longer word such as "nullx".
        return !continues_word(in_.peek());
    }
    static bool continues_word(int c) { return (c >= 'a' && c <= 'z') || is_digit(c); }

    // Printable ASCII between quotes, nothing escaped.
    bool read_plain_string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        for (;;) {
            const int c = in_.peek();
            if (c == '"') {
                in_.take();
                return true;
            }
            // The first test also catches the -1 at the end of the text. Escapes and UTF-8 need
            // decoding or checking, which the strict reader does.
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
            out.push_back(static_cast<char>(c));
            in_.take();
        }
    }

    bool read_u32(std::uint32_t& value) {
        std::uint64_t number = 0;
        std::size_t digits = 0;
        while (is_digit(in_.peek())) {
            // A lone 0 is fine; in "05" the second digit arrives with digits at 1 and number at 0
            // and is refused.
            if (digits == 1 && number == 0) return false;  // a leading zero
            // UINT32_MAX has ten digits, and any ten-digit number fits the 64-bit sum, so the
            // range test below cannot be fooled by overflow.
            if (++digits > 10) return false;
            number = number * 10 + static_cast<unsigned>(in_.peek() - '0');
            in_.take();
        }
        if (digits == 0 || number > UINT32_MAX || continues_number(in_.peek())) return false;
        value = static_cast<std::uint32_t>(number);
        return true;
    }

    bool read_bytes(Bytes& bytes) {
        if (!take('[')) return false;
        skip_space();
        if (take(']')) return true;
        for (;;) {
            // In "[12,34]" the run takes "12," and stops at 34, which has no comma; the steps
            // below read 34 and the bracket.
            read_compact_run(bytes);
            // One number the slow way: at a window's edge, or with white space around it.
            int c = in_.peek();
            if (!is_digit(c)) return false;
            unsigned value = static_cast<unsigned>(c - '0');
            in_.take();
            // No digit may follow a leading zero, so for "05" the 5 is left standing and
            // continues_number declines it.
            if (value != 0) {
                for (int more = 0; more < 2 && is_digit(c = in_.peek()); ++more) {
                    value = value * 10 + static_cast<unsigned>(c - '0');
                    in_.take();
                }
            }
            // 256 fails the range; "1000" is read as 100 and fails because a digit still follows.
            if (value > 255 || continues_number(in_.peek())) return false;
            bytes.push_back(static_cast<std::uint8_t>(value));
            skip_space();
            if (take(',')) {
                skip_space();
                continue;
            }
            return take(']');
        }
    }

    // The writer's form, "d," to "ddd,", straight from the window while a whole number and its
    // comma are inside it; stops before anything else.
    void read_compact_run(Bytes& bytes) {
        const char* p = in_.at();
        const char* const end = in_.end();
        // Room for every number the window can hold; cut back to what was read.
        const std::size_t kept = bytes.size();
        // The resize makes room up front, so the loop can write through a bare pointer without a
        // capacity check.
        bytes.resize(kept + static_cast<std::size_t>(end - p) / 2 + 1);
        std::uint8_t* out = bytes.data() + kept;
        // The longest form, "255,", has four characters, so p[0] to p[3] can be read without
        // further tests. A shorter rest is left to the slow path, which can cross into the next
        // window.
        while (end - p >= 4) {
            // Unsigned subtraction wraps for characters below '0', so the single test against 9
            // rejects both sides.
            const unsigned d0 = static_cast<unsigned char>(p[0]) - '0';
            const unsigned d1 = static_cast<unsigned char>(p[1]) - '0';
            if (d0 > 9) break;
            if (p[1] == ',') {
                *out++ = static_cast<std::uint8_t>(d0);
                p += 2;
                continue;
            }
            // A zero not followed by a comma, as in "05" or "0]", is left for the slow path to
            // judge.
            if (d0 == 0 || d1 > 9) break;
            const unsigned d2 = static_cast<unsigned char>(p[2]) - '0';
            if (p[2] == ',') {
                *out++ = static_cast<std::uint8_t>(d0 * 10 + d1);
                p += 3;
                continue;
            }
            if (d2 > 9 || p[3] != ',') break;
            const unsigned value = d0 * 100 + d1 * 10 + d2;
            // Stops with p still at the number, so the slow path meets it again and declines it.
            if (value > 255) break;
            *out++ = static_cast<std::uint8_t>(value);
            p += 4;
        }
        bytes.resize(static_cast<std::size_t>(out - bytes.data()));
        // The source moves only past whole numbers with their commas, so the next character is
        // where a new number must start.
        in_.move_to(p);
    }

    bool next_after_space(char expected) {
        skip_space();
        return take(expected);
    }
    bool take(char expected) {
        // At the end peek() gives -1, which equals no character, so nothing is taken there.
        if (in_.peek() != static_cast<unsigned char>(expected)) return false;
        in_.take();
        return true;
    }
    void skip_space() {
        for (int c = in_.peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = in_.peek()) {
            in_.take();
        }
    }

    Source& in_;
    EncryptedBackup backup_;
    std::string key_;
    unsigned seen_ = 0;
};

}  // namespace

std::optional<EncryptedBackup> scan_encrypted_backup(std::string_view text) {
    TextSource source(text);
    return Scanner<TextSource>(source).scan();
}

std::optional<EncryptedBackup> scan_encrypted_backup(std::FILE* file) {
    FileSource source(file);
    auto backup = Scanner<FileSource>(source).scan();
    // A read that failed looked like the end of the text to the scanner, so its result is dropped.
    // The stream is left wherever the last window ended; the caller must seek back before reading
    // again.
    if (std::ferror(file)) return std::nullopt;
    return backup;
}

}  // namespace mt::services::backup
