#pragma once
// Reading a pack file the user chose, before anything of the database is touched.

#include "services/packs/pack_file.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::packs {

inline constexpr std::string_view kPackChooseFile = "Choose a Marrowtindle pack file (.mtpack).";
inline constexpr std::string_view kPackOpenFailed = "Could not open the pack file.";
inline constexpr std::string_view kPackFileTooLarge =
    "This pack is too large. Packs can be up to {} MB.";
inline constexpr std::string_view kPackReadFailed = "Could not read the pack file.";

struct PackRead {
    std::string bytes;  // exactly what was read, for the change check's hash
    PackFile pack;
};

// A ".mtpack" or ".json" file (any case) that is a regular file of at most 2 MiB, read (never
// more than one byte over the limit) and parsed. The error is the sentence for the user; the
// system's own error text is never part of it.
std::expected<PackRead, std::string> read_pack_path(std::string_view path);

}  // namespace mt::services::packs
