#include "services/document_terms/file_bytes.h"

#include "platform/posix/regular_file.h"

#include <algorithm>

namespace mt::services::document_terms {

std::expected<std::string, FileReadFailure> read_file_bytes(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
    auto opened = platform::open_regular_file(path);
    if (!opened) return std::unexpected(FileReadFailure::CannotOpen);
    std::FILE* file = opened->file.get();
    std::string bytes;
    constexpr std::size_t kChunk = 1 << 16;
    while (bytes.size() < limit) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - bytes.size()));
        const std::size_t had = bytes.size();
        bytes.resize(had + want);
        const std::size_t read = std::fread(bytes.data() + had, 1, want, file);
        bytes.resize(had + read);
        if (std::ferror(file)) return std::unexpected(FileReadFailure::CannotRead);
        if (read < want) break;
    }
    return bytes;
}

}  // namespace mt::services::document_terms
