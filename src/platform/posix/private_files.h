#pragma once
// The program's data, logs and exports belong to the user alone: folders it makes are 0700 and
// files 0600, as in a private profile folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace mt::platform {

// Sets the process's file-creation mask so that nothing it creates is open to others.
void use_private_file_modes();

// Takes group and other access away from an existing folder. Answers the mode it had when it
// was narrowed, none when it was already private or does not exist.
std::expected<std::optional<mode_t>, std::string> narrow_folder_to_owner(
    const std::filesystem::path& folder);

}  // namespace mt::platform
