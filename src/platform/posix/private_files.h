#pragma once
// The program's data, logs and exports belong to the user alone: folders it makes are 0700 and
// files 0600, as in a private profile folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mt::platform {

// Sets the process's file-creation mask so that nothing it creates is open to others.
void use_private_file_modes();

// Takes group and other access away from an existing folder. Answers the mode it had when it
// was narrowed, none when it was already private or does not exist.
std::expected<std::optional<mode_t>, std::string> narrow_folder_to_owner(
    const std::filesystem::path& folder);

// A file created new for the user alone (0600): never an existing file or a link followed.
class NewPrivateFile {
  public:
    static std::expected<NewPrivateFile, std::string> create(const std::filesystem::path& path);
    NewPrivateFile(NewPrivateFile&& other) noexcept;
    NewPrivateFile& operator=(NewPrivateFile&&) = delete;
    NewPrivateFile(const NewPrivateFile&) = delete;
    ~NewPrivateFile();

    // Appends every byte. The file-fault seam's Write step fails here, as a full disk would.
    std::expected<void, std::string> write(std::string_view bytes);
    // Overwrites bytes at `offset` without moving the end.
    std::expected<void, std::string> write_at(std::uint64_t offset, std::string_view bytes);
    // Waits until the bytes are on the drive (the seam's Sync step fails here).
    std::expected<void, std::string> sync();
    std::expected<void, std::string> close();

  private:
    explicit NewPrivateFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace mt::platform
