#pragma once
// Version-4 UUIDs (RFC 4122) from the system random source, written as 36 lower-case
// characters: hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by "-".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mt::services {

// Lays out 16 random bytes as a version-4 UUID (the version and variant bits are set here).
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A new UUID; empty only when the random source fails.
std::string new_uuid_v4();

// New UUIDs for a caller that makes many: the random source is read a block at a time instead
// of once per UUID.
class UuidSource {
  public:
    // Empty only when the random source fails.
    std::string next();

  private:
    static constexpr std::size_t kBlockUuids = 256;
    std::array<std::uint8_t, 16 * kBlockUuids> block_{};
    std::size_t used_ = kBlockUuids;
};

}  // namespace mt::services
