#pragma once
// Files reached through a descriptor of their folder rather than by a path walked again at
// every step, so that a name that is checked and then written cannot be redirected in between
// (a symbolic link swapped in after the check is refused, not followed).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mt::platform {

// An open folder. Move-only; closes its descriptor when destroyed.
class FolderHandle {
  public:
    FolderHandle() = default;
    explicit FolderHandle(int descriptor) : descriptor_(descriptor) {}
    FolderHandle(FolderHandle&& other) noexcept : descriptor_(other.release()) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    int descriptor() const { return descriptor_; }
    bool is_open() const { return descriptor_ >= 0; }

  private:
    int release() noexcept;
    int descriptor_ = -1;
};

// Opens an existing folder; the error is the system's message.
std::expected<FolderHandle, std::string> open_folder(const std::filesystem::path& folder);

// The canonical absolute path of the folder the handle really refers to.
std::expected<std::filesystem::path, std::string> folder_real_path(const FolderHandle& folder);

enum class FolderEntryKind { Missing, SymbolicLink, Other };

// What stands at `name` inside the folder, without following a link. An entry whose
// metadata cannot be read counts as missing.
FolderEntryKind folder_entry_kind(const FolderHandle& folder, std::string_view name);

enum class WriteFileFailure { IsSymbolicLink, SystemError };

struct WriteFileError {
    WriteFileFailure kind;
    std::string message;  // the system's message
};

// Creates `name` inside the folder, or empties the ordinary file already there, and writes
// all of `content`. A symbolic link at `name` is never followed.
std::expected<void, WriteFileError> write_file_in_folder(const FolderHandle& folder,
                                                         std::string_view name,
                                                         std::string_view content);

// Writes all of `content` to a new temporary file in the folder (created exclusively, never
// through a link, with the mode of an ordinary new file), flushes it to disk and renames it over
// `name`. On any failure the temporary file is removed and whatever stood at `name` is left as it
// was. A symbolic link at `name` is replaced, not followed.
std::expected<void, WriteFileError> replace_file_in_folder(const FolderHandle& folder,
                                                           std::string_view name,
                                                           std::string_view content);

}  // namespace mt::platform
