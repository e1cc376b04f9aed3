#pragma once
// The engine's small state files: written whole with one write, no temporary file; every
// failure is absorbed by the callers, which treat an unreadable file as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::state_files {

std::optional<std::string> read(const std::filesystem::path& path);
// Creates the folder first.
bool write(const std::filesystem::path& path, std::string_view content);
void remove(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);
uint64_t unix_now();

}  // namespace mt::services::state_files
