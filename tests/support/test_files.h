#pragma once
// Files for tests: a temporary folder removed afterwards, and whole-file reading and writing.

#include <filesystem>
#include <string>
#include <vector>

namespace mt::testing {

class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The whole file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& text);
// The names in a folder, sorted: a file written whole leaves no temporary file beside it.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace mt::testing
