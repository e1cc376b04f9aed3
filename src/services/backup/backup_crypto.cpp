/*
 * Wraps OpenSSL for backup files: pbkdf2_sha256 turns a password into key bytes, and aes_gcm_seal
 * and aes_gcm_open encrypt and decrypt under a key, both through start_gcm and then run_cipher.
 * Sealed data is the ciphertext with its tag behind it; the nonce is not part of it, so the caller
 * has to keep it for opening. The functions share no state.
 */
#include "services/backup/backup_crypto.h"

#include <algorithm>
#include <memory>

// SHA-256's own init, update and final (deprecated, not removed): their state is a plain
// structure that PBKDF2's rounds copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace mt::services::backup {

namespace {

constexpr std::size_t kSha256Bytes = 32;
// SHA-256's input block, which is also the length HMAC pads its key to.
constexpr std::size_t kSha256Block = 64;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Starts AES-256-GCM with a 12-byte nonce in the given direction.
CipherContext start_gcm(const AesKey& key, std::span<const std::uint8_t> nonce, bool encrypt) {
    // The cipher reads the nonce through a bare pointer, so its length has to be checked here.
    if (nonce.size() != kNonceBytes) return nullptr;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return nullptr;
    const int direction = encrypt ? 1 : 0;
    // The order matters: the cipher is chosen first, because the nonce length is a setting of that
    // cipher, and the key and nonce go in last, once the length is set.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                          direction) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                            static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(),
                          direction) != 1) {
        return nullptr;
    }
    return context;
}

// Runs the cipher over `in` into `out` (the same length) in pieces the int-sized API takes.
bool run_cipher(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::uint8_t* out,
                std::size_t size) {
    // 2^30 fits in an int. A text of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB, and an
    // empty one skips the loop and succeeds.
    constexpr std::size_t kPiece = 1U << 30;
    while (size > 0) {
        const std::size_t piece = size < kPiece ? size : kPiece;
        int written = 0;
        // GCM works as a stream cipher and holds no bytes back, so an update that writes another
        // count than it was given is a failure.
        if (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece) {
            return false;
        }
        in += piece;
        out += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept {
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& text) noexcept {
    // The overwrite comes before clear(), which sets the length to 0 but need not touch the
    // characters.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

std::optional<Bytes> random_bytes(std::size_t count) {
    Bytes bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return bytes;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

bool pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                   unsigned iterations, std::span<std::uint8_t> out) {
    // The block counter has 32 bits and starts at 1, so at most 2^32 - 1 blocks of 32 bytes can be
    // made before it would wrap to 0.
    if (iterations == 0 || out.empty() || out.size() > kSha256Bytes * 0xffffffffULL) return false;
    // The HMAC key's inner and outer states are computed once and copied for each round, two
    // blocks of SHA-256 a round; the library's PBKDF2 sets up and allocates a new HMAC each round,
    // which costs several times the hashing itself.
    std::array<std::uint8_t, kSha256Block> key{};
    // HMAC's rule for its key: a password over 64 bytes is replaced by its digest, a shorter one
    // is used as it is, and zeros fill the rest. A 65-byte password gives 32 digest bytes and 32
    // zeros.
    if (password.size() > kSha256Block) {
        SHA256(as_bytes(password).data(), password.size(), key.data());
    } else {
        std::copy(password.begin(), password.end(), key.begin());
    }
    SHA256_CTX inner;
    SHA256_CTX outer;
    std::array<std::uint8_t, kSha256Block> pad{};
    // 0x36 and 0x5c are the bytes HMAC defines for its inner and outer pads.
    for (std::size_t i = 0; i < kSha256Block; ++i) pad[i] = key[i] ^ 0x36;
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad.data(), pad.size());
    for (std::size_t i = 0; i < kSha256Block; ++i) pad[i] = key[i] ^ 0x5c;
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad.data(), pad.size());
    // The two hash states now hold all that is needed of the password, so these copies can go
    // before the long loop.
    wipe(key);
    wipe(pad);
    // Finishes one HMAC from copies of the two prepared states, which stay unchanged for the next
    // call. `mac` may be the same memory the message is read from: `absorb` has taken the message
    // in before SHA256_Final writes there.
    const auto hmac = [&](const auto& absorb, std::uint8_t* mac) {
        SHA256_CTX context = inner;
        absorb(context);
        SHA256_Final(mac, &context);
        context = outer;
        SHA256_Update(&context, mac, kSha256Bytes);
        SHA256_Final(mac, &context);
        OPENSSL_cleanse(&context, sizeof context);
    };
    std::array<std::uint8_t, kSha256Bytes> u{};
    std::array<std::uint8_t, kSha256Bytes> block{};
    // Each pass makes one 32-byte block and cuts it off the front of `out`. An output of 48 bytes
    // takes block 1 whole and the first 16 bytes of block 2.
    for (std::uint32_t index = 1; !out.empty(); ++index) {
        // PBKDF2 hashes the block number after the salt, high byte first: block 1 is 00 00 00 01.
        const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24),
                                         static_cast<std::uint8_t>(index >> 16),
                                         static_cast<std::uint8_t>(index >> 8),
                                         static_cast<std::uint8_t>(index)};
        hmac([&](SHA256_CTX& c) {
            SHA256_Update(&c, salt.data(), salt.size());
            SHA256_Update(&c, counter, sizeof counter);
        }, u.data());
        block = u;
        // The HMAC over salt and counter was round one, so the loop starts at 1: 600,000
        // iterations run it 599,999 times, and a single iteration leaves `block` equal to the
        // first `u`.
        for (unsigned round = 1; round < iterations; ++round) {
            hmac([&](SHA256_CTX& c) { SHA256_Update(&c, u.data(), u.size()); }, u.data());
            for (std::size_t i = 0; i < kSha256Bytes; ++i) block[i] ^= u[i];
        }
        const std::size_t taken = std::min(out.size(), kSha256Bytes);
        std::copy_n(block.begin(), taken, out.begin());
        out = out.subspan(taken);
    }
    wipe(u);
    wipe(block);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return true;
}

std::optional<Bytes> aes_gcm_seal(const AesKey& key, std::span<const std::uint8_t> nonce,
                                  std::string_view plaintext) {
    // GCM's limit for one message under one nonce: 2^32 - 2 blocks.
    constexpr std::uint64_t kLimit = (std::uint64_t{1} << 36) - 32;
    // In bytes the limit is (2^32 - 2) × 16 = 2^36 - 32.
    if (plaintext.size() > kLimit) return std::nullopt;
    auto context = start_gcm(key, nonce, true);
    if (!context) return std::nullopt;
    Bytes sealed(plaintext.size() + kTagBytes);
    int tail = 0;
    // The tag can be fetched only after the final step, which for GCM writes no ciphertext of its
    // own. A 5-byte text gives 21 bytes, with the tag at offset 5.
    if (!run_cipher(context.get(), as_bytes(plaintext).data(), sealed.data(), plaintext.size()) ||
        EVP_CipherFinal_ex(context.get(), sealed.data() + plaintext.size(), &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            sealed.data() + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<std::string> aes_gcm_open(const AesKey& key, std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> sealed) {
    // Without this check the subtraction below would wrap round. Exactly 16 bytes is a valid
    // length: the tag of an empty text.
    if (sealed.size() < kTagBytes) return std::nullopt;
    const std::size_t size = sealed.size() - kTagBytes;
    auto context = start_gcm(key, nonce, false);
    if (!context) return std::nullopt;
    std::string plain(size, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
    // The library only reads the expected tag; its parameter is not const.
    std::array<std::uint8_t, kTagBytes> tag{};
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(size), sealed.end(), tag.begin());
    int tail = 0;
    // The expected tag must be set before the final step, since that step compares it. Until then
    // `plain` holds text that nothing has verified, which is why a failure wipes it.
    const bool ok = run_cipher(context.get(), sealed.data(), out, size) &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                                        static_cast<int>(kTagBytes), tag.data()) == 1 &&
                    EVP_CipherFinal_ex(context.get(), out + size, &tail) == 1;
    if (!ok) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // The high half comes first: 0xAF gives "af".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::optional<Bytes> from_hex(std::string_view text) {
    // The even length also keeps text[i + 1] in range below. An empty text is valid and gives an
    // empty result, not a refusal.
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "7F" gives 7 * 16 + 15 = 127.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace mt::services::backup
