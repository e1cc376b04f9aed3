#include "platform/web/window_tokens.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace mt::platform::web {

std::expected<std::string, std::string> random_token() {
    unsigned char bytes[kTokenHexDigits / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return std::unexpected(std::string("The secure random source failed."));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(kTokenHexDigits);
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 0x0f];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

std::expected<WindowTokens, std::string> WindowTokens::make(
    const std::vector<std::string>& labels) {
    WindowTokens tokens;
    for (const auto& label : labels) {
        auto token = random_token();
        if (!token) return std::unexpected(token.error());
        tokens.entries_.push_back({label, std::move(*token)});
    }
    return tokens;
}

std::optional<std::string> WindowTokens::label_for(std::string_view presented) const {
    // The length of a token is no secret; only its digits are.
    if (presented.size() != kTokenHexDigits) return std::nullopt;
    const Entry* match = nullptr;
    for (const auto& entry : entries_) {
        bool equal = CRYPTO_memcmp(entry.token.data(), presented.data(), kTokenHexDigits) == 0;
        if (equal) match = &entry;
    }
    if (match == nullptr) return std::nullopt;
    return match->label;
}

std::optional<std::string> WindowTokens::token_of(std::string_view label) const {
    for (const auto& entry : entries_) {
        if (entry.label == label) return entry.token;
    }
    return std::nullopt;
}

}  // namespace mt::platform::web
