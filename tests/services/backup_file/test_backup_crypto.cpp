// The primitives against published vectors.
#include "services/backup/backup_crypto.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace mt::services::backup {
namespace {

// Compares AES-GCM, PBKDF2 and SHA-256 results with known answers, and PBKDF2 also with OpenSSL's
// own. The vectors are kept as hex text, which hex and key_of turn into bytes; results go back
// through to_lower_hex, so a mismatch prints readably. Other tests cover refusals: altered or
// short ciphertext, a wrong key, zero iterations, empty output and malformed hex. The result of
// from_hex is dereferenced unchecked, so hex is only for well-formed text.
Bytes hex(std::string_view text) { return *from_hex(text); }

// The text must not decode to more bytes than an AesKey holds, since the copy has no bound of its
// own. A shorter text would leave the remaining bytes zero.
AesKey key_of(std::string_view text) {
    AesKey key{};
    const auto bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The tag is the last 16 bytes of ciphertext_and_tag, the same layout that aes_gcm_seal returns.
// With an empty plaintext the field is the tag alone, 32 hex digits.
struct GcmVector {
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* ciphertext_and_tag;
};

// NIST GCM test cases 13 to 15 (AES-256, 96-bit nonce, no associated data).
constexpr GcmVector kGcmVectors[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(BackupCrypto, AesGcmMatchesNistVectorsBothWays) {
    for (const auto& v : kGcmVectors) {
        const auto key = key_of(v.key);
        const auto nonce = hex(v.nonce);
        // The first vector's plaintext is empty, so from_hex has to return an empty value for ""
        // rather than a failure.
        const auto plain = hex(v.plaintext);
        // Built from a range, not from a C string, so a zero byte does not cut the text short.
        const std::string plain_text(plain.begin(), plain.end());
        const auto sealed = aes_gcm_seal(key, nonce, plain_text);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(to_lower_hex(*sealed), v.ciphertext_and_tag);
        const auto opened = aes_gcm_open(key, nonce, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain_text);
    }
}

TEST(BackupCrypto, AesGcmGivesNothingForAWrongTagOrAShortInput) {
    const auto& v = kGcmVectors[2];
    const auto key = key_of(v.key);
    const auto nonce = hex(v.nonce);
    auto sealed = hex(v.ciphertext_and_tag);
    // The vector has 64 bytes of ciphertext and 16 of tag, so positions 0 and 79 alter one byte of
    // each part.
    for (const std::size_t at : {std::size_t{0}, sealed.size() - 1}) {
        auto flipped = sealed;
        flipped[at] ^= 0x01;
        EXPECT_FALSE(aes_gcm_open(key, nonce, flipped)) << at;
    }
    // 15 bytes is one less than a tag, so there is no complete tag to check.
    EXPECT_FALSE(aes_gcm_open(key, nonce, std::span(sealed).first(15)));
    auto other = key;
    other[0] ^= 1;
    EXPECT_FALSE(aes_gcm_open(other, nonce, sealed));
}

// Each output is 64 bytes, two SHA-256 results long, so the second derived block is compared as
// well as the first.
TEST(BackupCrypto, Pbkdf2MatchesRfc7914Vectors) {
    struct Case {
        const char* password;
        const char* salt;
        unsigned iterations;
        const char* derived;
    } cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        Bytes out(64);
        const std::string_view salt = c.salt;
        ASSERT_TRUE(pbkdf2_sha256(c.password, as_bytes(salt), c.iterations, out));
        EXPECT_EQ(to_lower_hex(out), c.derived);
    }
}

// The key's three cases (shorter than, as long as and longer than SHA-256's block), an empty
// salt and password, and outputs ending inside, at and past a 32-byte block, against the
// library's own PBKDF2.
TEST(BackupCrypto, Pbkdf2AgreesWithTheLibraryAtTheEdges) {
    // HMAC pads a key of up to 64 bytes but first hashes a longer one, so the 200-byte password
    // goes in as 32 bytes.
    const std::string block_long(64, 'k');
    const std::string longer(200, 'p');
    // A length of 33 takes a single byte from the second block, and 96 is exactly three blocks.
    const struct {
        std::string password;
        std::string salt;
        unsigned iterations;
        std::size_t length;
    } cases[] = {
        {"", "", 1, 32},       {"pw", "salt", 2, 1},         {block_long, "salt", 3, 31},
        {longer, "s", 5, 33},  {"caf\xc3\xa9", std::string(40, 's'), 1000, 96},
    };
    for (const auto& c : cases) {
        Bytes ours(c.length);
        Bytes library(c.length);
        ASSERT_TRUE(pbkdf2_sha256(c.password, as_bytes(c.salt), c.iterations, ours));
        // OpenSSL returns 1 on success and takes its lengths as int, hence the casts.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                    as_bytes(c.salt).data(), static_cast<int>(c.salt.size()),
                                    static_cast<int>(c.iterations), EVP_sha256(),
                                    static_cast<int>(c.length), library.data()),
                  1);
        EXPECT_EQ(to_lower_hex(ours), to_lower_hex(library))
            << c.password.size() << "-byte password, " << c.iterations << " rounds";
    }
    Bytes out(32);
    // Zero iterations and an empty output buffer must both be reported as failures.
    EXPECT_FALSE(pbkdf2_sha256("pw", as_bytes("salt"), 0, out));
    Bytes none;
    EXPECT_FALSE(pbkdf2_sha256("pw", as_bytes("salt"), 1, none));
}

TEST(BackupCrypto, HexReadsEitherCaseAndRefusesOddOrForeignText) {
    // The leading "00" must survive as a byte. "abc" fails for its odd length, "0g" for a
    // character that is not a hex digit.
    EXPECT_EQ(to_lower_hex(*from_hex("00aBfF")), "00abff");
    EXPECT_FALSE(from_hex("abc"));
    EXPECT_FALSE(from_hex("0g"));
    EXPECT_EQ(to_lower_hex(sha256(as_bytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace mt::services::backup
