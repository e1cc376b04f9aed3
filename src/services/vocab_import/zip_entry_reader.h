#pragma once
// One named entry of a ZIP archive held whole in memory, stored or DEFLATE-compressed, cut at
// the caller's limit. Only the fields the entry needs are read: no CRC, no flags, no ZIP64.
// Pure: safe on any input and from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mt::services::vocab_import {

inline constexpr std::string_view kZipNotFound = "not a Word document";
inline constexpr std::string_view kZipDamaged = "damaged";
inline constexpr std::string_view kZipUnsupportedMethod = "uses an unsupported compression";

// The entry's first `limit` bytes at most, or one of the three texts above. Reaching the limit
// is no failure: a caller that must tell "too large" asks for one byte more than it accepts.
using ZipEntryResult = std::expected<std::string, std::string_view>;

// `name` is compared byte for byte with the directory's names.
ZipEntryResult zip_read_entry(std::string_view archive, std::string_view name, std::uint64_t limit);

}  // namespace mt::services::vocab_import
