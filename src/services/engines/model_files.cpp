#include "services/engines/model_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "base/text/unicode.h"
#include "platform/posix/regular_file.h"

namespace mt::services {
namespace {

constexpr std::size_t kHashBlock = 1 << 20;

}  // namespace

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path) {
    return sha256_file_hex_reporting(path, {});
}

std::expected<std::string, std::string> sha256_file_hex_reporting(const std::filesystem::path& path,
                                                                  const std::function<void(uint64_t)>& on_read) {
    platform::OpenFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(fmt::format("read {}: SHA-256 is not available", path.string()));
    }
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kHashBlock);
    uint64_t read = 0;
    while (true) {
        const std::size_t got = std::fread(buffer.get(), 1, kHashBlock, file.get());
        if (got > 0) EVP_DigestUpdate(digest.get(), buffer.get(), got);
        read += got;
        if (on_read) on_read(read);
        if (got < kHashBlock) break;
    }
    if (std::ferror(file.get())) {
        return std::unexpected(fmt::format("read {}: {}", path.string(), std::strerror(errno)));
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(std::size_t{length} * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = kHex[bytes[i] >> 4];
        hex[2 * i + 1] = kHex[bytes[i] & 0xf];
    }
    return hex;
}

bool verify_model_file(const std::filesystem::path& path, uint64_t min_size,
                       const std::optional<std::string>& expected_sha256) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size < min_size) return false;
    // An empty digest is one the release has not published: the size checks decide.
    if (!expected_sha256 || expected_sha256->empty()) return true;
    const auto digest = sha256_file_hex(path);
    return digest && *digest == *expected_sha256;
}

bool model_files_present(const std::vector<ModelFile>& files, const std::filesystem::path& folder) {
    for (const auto& file : files) {
        std::error_code error;
        const auto path = folder / file.name;
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_regular_file(status)) return false;
        const auto size = std::filesystem::file_size(path, error);
        if (error || size != file.size) return false;
    }
    return true;
}

std::string model_file_path_text(const std::filesystem::path& folder, const std::string& name) {
    return base::text::to_valid_utf8((folder / name).string());
}

}  // namespace mt::services
