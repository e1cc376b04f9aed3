#pragma once
// Reading a document's bytes, at most a given number.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace mt::services::document_terms {

enum class FileReadFailure { CannotOpen, CannotRead };

std::expected<std::string, FileReadFailure> read_file_bytes(const std::filesystem::path& path,
                                                            std::uint64_t limit);

}  // namespace mt::services::document_terms
