#include "services/document_terms/file_bytes.h"

#include <fstream>

namespace mt::services::document_terms {

std::expected<std::string, FileReadFailure> read_file_bytes(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(FileReadFailure::CannotOpen);
    std::string bytes;
    constexpr std::size_t kChunk = 1 << 16;
    while (bytes.size() < limit) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - bytes.size()));
        const std::size_t had = bytes.size();
        bytes.resize(had + want);
        in.read(bytes.data() + had, static_cast<std::streamsize>(want));
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        if (in.eof()) break;
        if (!in) return std::unexpected(FileReadFailure::CannotRead);
    }
    return bytes;
}

}  // namespace mt::services::document_terms
