/*
 * Hashes a byte string with OpenSSL's one-shot digest call and spells the result as lowercase
 * hexadecimal text.
 */
#include "services/packs/pack_hash.h"

#include <array>

#include <openssl/evp.h>

namespace mt::services::packs {

std::string sha256_hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3f".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace mt::services::packs
