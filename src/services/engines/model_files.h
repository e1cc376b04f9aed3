#pragma once
// Model files on disk: the record of one expected file and the checks every download and every
// use of a downloaded file relies on.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mt::services {

struct ModelFile {
    std::string name;
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits; empty where the release gave none

    bool operator==(const ModelFile&) const = default;
};

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits, streamed through one
// 1 MiB buffer.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);
// The same, telling `on_read` the bytes read so far after each block.
std::expected<std::string, std::string> sha256_file_hex_reporting(const std::filesystem::path& path,
                                                                  const std::function<void(uint64_t)>& on_read);

// What the path leads to (links followed) is a regular file of at least `min_size` bytes and,
// when a digest is expected (an empty one is not), has exactly that digest. Never fails, logs
// nothing.
bool verify_model_file(const std::filesystem::path& path, uint64_t min_size,
                       const std::optional<std::string>& expected_sha256);

// Every listed file is in the folder as a regular file (not a link) of exactly its size.
// Digests are not read.
bool model_files_present(const std::vector<ModelFile>& files, const std::filesystem::path& folder);

// folder / name as text, with what cannot be shown replaced.
std::string model_file_path_text(const std::filesystem::path& folder, const std::string& name);

}  // namespace mt::services
