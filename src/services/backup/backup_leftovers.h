#pragma once
// The temporary files a backup is written through ("<name>.lwb.tmp-<process id>-<n>") stay
// behind when the program is killed while writing one. They are the program's own, so the
// next backup into the folder removes those of a process that no longer runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mt::services::backup {

// The writing process's id when `name` is the temporary file of a backup; none otherwise.
std::optional<std::uint32_t> backup_temporary_owner(std::string_view name);

// Removes, from `folder` itself (not below it), the temporary backup files of processes that
// are not running; answers how many were removed. Errors are passed over.
std::uint64_t remove_backup_leftovers(const std::filesystem::path& folder);

}  // namespace mt::services::backup
