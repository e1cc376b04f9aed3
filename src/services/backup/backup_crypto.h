#pragma once
// The cipher, key derivation, digest and random bytes that backup files are made with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::backup {

using Bytes = std::vector<std::uint8_t>;
using AesKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr unsigned kPbkdf2Iterations = 600'000;

// Overwrites `bytes` so that no key or plaintext stays behind in freed memory.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;

// Holds a derived key and wipes it when it goes out of scope.
struct ScopedKey {
    AesKey bytes{};
    ScopedKey() = default;
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() { wipe(bytes); }
};

// Fresh bytes from the system's secure generator; nothing when it fails.
std::optional<Bytes> random_bytes(std::size_t count);

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
// PBKDF2-HMAC-SHA256 into all of `out`. False for no rounds or no output.
bool pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                   unsigned iterations, std::span<std::uint8_t> out);

// AES-256-GCM with no associated data: the ciphertext followed by the 16-byte tag. Nothing when
// the library refuses (a payload past the cipher's limit).
std::optional<Bytes> aes_gcm_seal(const AesKey& key, std::span<const std::uint8_t> nonce,
                                  std::string_view plaintext);
// The plaintext only when the tag verifies; a short input or a wrong tag gives nothing, and the
// scratch buffer is wiped.
std::optional<std::string> aes_gcm_open(const AesKey& key, std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> sealed);

std::string to_lower_hex(std::span<const std::uint8_t> bytes);
// Either case; nothing for an odd length or a character that is not a digit.
std::optional<Bytes> from_hex(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace mt::services::backup
