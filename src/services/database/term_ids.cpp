#include "services/database/term_ids.h"

#include <cstdint>

#include <fmt/format.h>

namespace mt::services {

namespace {

constexpr unsigned char kSeparator = 0xFF;

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// SipHash-1-3 over a byte stream fed in pieces, keys zero.
class SipHash13 {
  public:
    void write(std::string_view bytes) {
        for (unsigned char byte : bytes) write_byte(byte);
    }
    void write_byte(unsigned char byte) {
        tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
        ++length_;
        if (length_ % 8 == 0) {
            compress_block(tail_);
            tail_ = 0;
        }
    }
    std::uint64_t finish() {
        compress_block(tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
        v2_ ^= 0xFF;
        for (int i = 0; i < 3; ++i) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void compress_block(std::uint64_t block) {
        v3_ ^= block;
        round();
        v0_ ^= block;
    }

    // The initial state for key (0, 0).
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

std::string format_term_id(std::string_view category, std::uint64_t hash) {
    return fmt::format("{}-{:016x}", category, hash);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string stable_term_id(std::string_view term, std::string_view category) {
    std::uint64_t hash = fnv1a(0xcbf29ce484222325ULL, term);
    hash = fnv1a(hash, std::string_view(reinterpret_cast<const char*>(&kSeparator), 1));
    hash = fnv1a(hash, category);
    return format_term_id(category, hash);
}

std::string legacy_term_id(std::string_view term, std::string_view category) {
    SipHash13 hasher;
    hasher.write(term);
    hasher.write_byte(kSeparator);
    hasher.write(category);
    hasher.write_byte(kSeparator);
    return format_term_id(category, hasher.finish());
}

bool is_edition_term_id(std::string_view id, std::string_view edition) {
    if (id.size() != edition.size() + 17 || !id.starts_with(edition) || id[edition.size()] != '-') {
        return false;
    }
    for (char c : id.substr(edition.size() + 1)) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

}  // namespace mt::services
