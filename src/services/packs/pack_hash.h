#pragma once
// The SHA-256 digest of a pack file's bytes, which preview and import compare and which gives a
// pack without a usable id its id.

#include <string>
#include <string_view>

namespace mt::services::packs {

// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace mt::services::packs
