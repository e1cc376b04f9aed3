#pragma once
// Version-4 UUIDs (RFC 4122) from the system random source, written as 36 lower-case
// characters: hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by "-".

#include <array>
#include <cstdint>
#include <string>

namespace mt::services {

// Lays out 16 random bytes as a version-4 UUID (the version and variant bits are set here).
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A new UUID; empty only when the random source fails.
std::string new_uuid_v4();

}  // namespace mt::services
