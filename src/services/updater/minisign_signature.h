#pragma once
// Minisign signatures of update packages, checked with OpenSSL: the public key comes from a
// minisign public-key file and each signature from a minisign signature file (both as Base64 of
// the whole file, as the configuration and the update information carry them). Ed25519 over
// the file itself ("Ed") or over its BLAKE2b-512 digest ("ED"), then the signature over the
// trusted comment, and the key ids must agree.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mt::services::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Strict Base64 with padding; none of the bytes outside the alphabet.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The file's text (not its Base64).
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text);
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text);

// Checks the file at `path` against the signature; reads it once, in blocks.
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& path,
                                                      const MinisignSignature& signature,
                                                      const MinisignPublicKey& key);

}  // namespace mt::services::updater
