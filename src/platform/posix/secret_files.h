#pragma once
// Files that hold secrets (keys), and the program's other files that are written whole (state,
// markers, caches, reports): created 0600 whatever the umask, written whole and synced before
// they take their name, so that a reader never sees half a file. The file-fault seam's Write,
// Sync, Rename and Link steps fail here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mt::platform {

// Every writer here takes only an absolute path without a NUL, and replaces only a regular file
// or nothing: a folder, link, pipe, socket or device node at the path is left as it is.
inline constexpr std::string_view kPathNotAbsolute = "the path is not absolute";
inline constexpr std::string_view kPathHoldsNul = "the path holds a NUL character";
inline constexpr std::string_view kNotAFileToReplace =
    "something other than a regular file is at this path (a folder, link, pipe or device)";

// Writes `text` to a new temporary file beside `path` and links it to `path`; false when
// `path` already exists (another writer came first) or a step fails. The temporary name is
// removed either way.
bool create_secret_file_once(const std::filesystem::path& path, std::string_view text);

// Writes `text` to a new temporary file beside `path` and renames it over `path`; false when a
// step fails, leaving the old file and no temporary file.
bool replace_secret_file(const std::filesystem::path& path, std::string_view text);

// Whether the text is on the drive before the file takes its name. The running copy's markers
// (its hot key, its session) are hints written at start-up or every few seconds: they do not
// wait for the drive.
enum class FileDurability { Synced, Unsynced };

// The same for any private file, with the system's text of the step that failed.
std::expected<void, std::string> replace_private_file(
    const std::filesystem::path& path, std::string_view text,
    FileDurability durability = FileDurability::Synced);

// Takes one piece of a file's text; false once a write failed.
using TextSink = std::function<bool(std::string_view)>;

// The same with the text handed over in pieces, so that it never has to be whole in memory.
std::expected<void, std::string> replace_private_file_from(
    const std::filesystem::path& path, const std::function<void(const TextSink&)>& produce);

// The writer's process id in the name of a temporary file these functions write
// ("<name>.tmp-<process id>-<n>"); none for any other name.
std::optional<std::uint32_t> temporary_file_writer(std::string_view file_name);

// Removes from `folder` itself (not below it) the temporary files that a writer killed before
// it renamed them left behind: those of writers other than this process for which
// `writer_running` answers false. Answers how many were removed; errors are passed over.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder,
                                         const std::function<bool(std::uint32_t)>& writer_running);

}  // namespace mt::platform
