#pragma once
// SipHash-1-3 with both keys zero over a byte stream fed in pieces: the digest of the legacy
// term ids and of the field snapshots.

#include <cstdint>
#include <string_view>

namespace mt::base {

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
    // Little-endian, as the digests of the field snapshots want them.
    void write_u16(std::uint16_t v) {
        if (length_ % 8 <= 6) {
            tail_ |= static_cast<std::uint64_t>(v) << (8 * (length_ % 8));
            length_ += 2;
            if (length_ % 8 == 0) {
                compress_block(tail_);
                tail_ = 0;
            }
            return;
        }
        write_byte(static_cast<unsigned char>(v & 0xFF));
        write_byte(static_cast<unsigned char>(v >> 8));
    }
    void write_u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) write_byte(static_cast<unsigned char>(v >> (8 * i)));
    }
    void write_u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) write_byte(static_cast<unsigned char>(v >> (8 * i)));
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

}  // namespace mt::base
