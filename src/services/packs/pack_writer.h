#pragma once
// Writing a team pack file. The bytes are fixed exactly, since other installations read them:
// two-space indentation, ": " after keys, LF line ends and none after the final "}", "[]" for
// an empty list on its key's line, `commands` left out when empty, and only the quote, the
// backslash and the characters below U+0020 escaped ("\b \f \n \r \t", else lowercase
// "\u00xx").

#include "services/packs/pack_file.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::packs {

inline constexpr std::string_view kPackWriteFailed = "Could not write the pack: {}";
inline constexpr std::string_view kPackWriteRefused = "{} Choose fewer sets or shortcuts.";

// The file's bytes, read back once through the reader: a pack the reader would refuse is never
// handed out.
std::expected<std::string, std::string> write_pack_json(const PackFile& pack);

}  // namespace mt::services::packs
