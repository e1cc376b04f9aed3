#pragma once
// A folder of this run's own in a shared temporary folder: "<prefix>XXXXXX", made 0700, with a
// ".lock" file inside that the run keeps locked for its life. The lock tells a later start
// which folders are leftovers of runs that ended (a crash included, since the kernel drops the
// lock) and which belong to a copy still running. The folder goes at exit.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mt::platform {

class RunTemporaryFolder {
  public:
    // Removes the leftovers of ended runs with this prefix, then makes this run's folder.
    static std::expected<RunTemporaryFolder, std::string> make(const std::filesystem::path& parent,
                                                               std::string_view prefix);
    RunTemporaryFolder(RunTemporaryFolder&& other) noexcept;
    RunTemporaryFolder& operator=(RunTemporaryFolder&&) = delete;
    RunTemporaryFolder(const RunTemporaryFolder&) = delete;
    RunTemporaryFolder& operator=(const RunTemporaryFolder&) = delete;
    // Removes the folder and lets go of its lock.
    ~RunTemporaryFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    RunTemporaryFolder(std::filesystem::path path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}

    std::filesystem::path path_;
    int lock_fd_ = -1;
};

// Removes every folder "<prefix>…" of this user in `parent` whose ".lock" no run holds; a
// folder without one is left (it may be a copy that is still making it). Answers how many went.
std::size_t remove_ended_runs_folders(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace mt::platform
