/*
 * Parses minisign key and signature files and checks a file on disk against them. Both readers
 * split the text into lines, decode the Base64 ones and cut the bytes at fixed offsets, after
 * testing their exact length. verify_minisign_file then compares the key ids, obtains the signed
 * message (the file itself or its digest) and runs two Ed25519 checks, the second binding the
 * trusted comment to the first signature. Failures come back as messages meant for the user, and
 * nothing is kept between calls.
 */
#include "services/updater/minisign_signature.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace mt::services::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix: its length is cut off to get the comment, and a
// stray space left in front would make the signature over the comment fail.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kReadBlock = 1 << 16;
// A legacy ("Ed") signature covers the whole file, which must then be held at once.
constexpr std::uintmax_t kLegacyLimit = 64ull << 20;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The lines are views into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two lines, as the loop stops once nothing is left.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return left in place would spoil the Base64 length and become part of the
        // trusted comment.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies N bytes without looking at the length, so callers must have checked that `bytes` holds
// that many.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

using Pkey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// `signature` must point at 64 bytes. A failure to set up OpenSSL answers false as well, so the
// caller cannot tell it from a mismatch.
bool ed25519_verifies(const MinisignPublicKey& key, const std::uint8_t* signature, std::string_view message) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !context) return false;
    // No digest is named because Ed25519 does its own hashing; OpenSSL then takes the message in
    // one call, not in pieces.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match; a mismatch and an error give other values, and negative ones would
    // count as true in a plain test.
    return EVP_DigestVerify(context.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// The file's BLAKE2b-512 digest, or the file itself for a legacy signature.
std::expected<std::string, std::string> signed_message(const std::filesystem::path& path, bool prehashed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string("The downloaded update cannot be read."));
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!prehashed) {
        // The error is tested along with the size because file_size answers the largest possible
        // number when it fails. The limit is 64 << 20, or 67108864 bytes, and a file of just that
        // size still passes.
        if (error || size > kLegacyLimit) return std::unexpected(std::string("The update's signature is of an unsupported kind."));
        std::string whole(size, '\0');
        in.read(whole.data(), static_cast<std::streamsize>(size));
        // A file that became shorter after it was measured is refused here.
        if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::unexpected(std::string("The downloaded update cannot be read."));
        return whole;
    }
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1) {
        return std::unexpected(std::string("The update's signature cannot be checked."));
    }
    std::vector<char> block(kReadBlock);
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived, so they are hashed before the loop ends.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) != 1) {
            return std::unexpected(std::string("The update's signature cannot be checked."));
        }
    }
    // The loop ends on a read error just as it does at the end of the file; without this test the
    // digest of a partly read file would be used.
    if (in.bad()) return std::unexpected(std::string("The downloaded update cannot be read."));
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 || length != 64) {
        return std::unexpected(std::string("The update's signature cannot be checked."));
    }
    return digest;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // Empty text passes and decodes to nothing, so callers must check the decoded size.
    if (text.size() % 4 != 0) return std::unexpected(std::string("not Base64"));
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding is accepted only in the last group of four, as its fourth character or as
            // its third and fourth together. An `=` elsewhere falls through to base64_value, which
            // answers -1.
            if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
                values[j] = 0;
                ++padding;
                continue;
            }
            values[j] = base64_value(c);
            if (values[j] < 0 || padding > 0) return std::unexpected(std::string("not Base64"));
        }
        // Four 6-bit values make 24 bits. "QQ==" gives 16, 16, 0, 0, so the bits are 0x410000; the
        // top byte is 0x41, or "A", and two paddings suppress the other two bytes.
        const unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(static_cast<char>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (padding < 1) out.push_back(static_cast<char>(bits & 0xff));
    }
    return out;
}

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    const std::string bad = "The update key is not a minisign public key.";
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(bad);
    const auto bytes = decode_base64(lines[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which are the offsets used below.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return std::unexpected(bad);
    MinisignPublicKey key;
    copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_into(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    const std::string bad = "The update's signature is not a minisign signature.";
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return std::unexpected(bad);
    }
    const auto bytes = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature stands
    // alone with 64.
    if (!bytes || bytes->size() != 74 || !global || global->size() != 64) return std::unexpected(bad);
    MinisignSignature signature;
    const std::string_view kind = std::string_view(*bytes).substr(0, 2);
    // The two kinds differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (kind != "Ed" && kind != "ED") return std::unexpected(std::string("The update's signature is of an unsupported kind."));
    signature.prehashed = kind == "ED";
    copy_into(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_into(signature.signature, std::string_view(*bytes).substr(10, 64));
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(signature.global_signature, *global);
    return signature;
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& path,
                                                      const MinisignSignature& signature,
                                                      const MinisignPublicKey& key) {
    const std::string refused = "The update's signature does not match: the download was refused.";
    // The ids only tell which key was used and prove nothing by themselves; comparing them first
    // gives a clearer message and spares reading the file.
    if (signature.key_id != key.key_id) {
        return std::unexpected(std::string("The update was signed with another key: the download was refused."));
    }
    auto message = signed_message(path, signature.prehashed);
    if (!message) return std::unexpected(message.error());
    if (!ed25519_verifies(key, signature.signature.data(), *message)) return std::unexpected(refused);
    // The second signature covers the 64 raw signature bytes followed directly by the comment, so
    // a comment moved over from another signature does not verify.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    global += signature.trusted_comment;
    if (!ed25519_verifies(key, signature.global_signature.data(), global)) return std::unexpected(refused);
    return {};
}

}  // namespace mt::services::updater
