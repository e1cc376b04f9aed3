/*
 * Turns a path into a parsed pack, with the cheap checks of extension, file type and size made
 * before the file is opened. The file can change between those checks and the read, so opening
 * tests the type again and the read is bounded by itself. The bytes are returned with the pack, so
 * a hash taken later covers exactly what was parsed.
 */
#include "services/packs/pack_path_read.h"

#include "base/text/unicode_words.h"
#include "platform/posix/regular_file.h"
#include "services/history/export_file.h"
#include "services/packs/pack_reader.h"
#include "base/text/unicode.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

bool has_pack_extension(std::string_view path) {
    const auto extension = file_name_extension(path);
    if (!extension || !base::text::is_valid_utf8(*extension)) return false;
    return base::text::equals_ascii_ci(*extension, "mtpack") ||
           base::text::equals_ascii_ci(*extension, "json");
}

}  // namespace

std::expected<PackRead, std::string> read_pack_path(std::string_view path) {
    if (!has_pack_extension(path)) return std::unexpected(std::string(kPackChooseFile));
    const std::filesystem::path file(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return std::unexpected(std::string(kPackOpenFailed));
    }
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected(std::string(kPackChooseFile));
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(std::string(kPackOpenFailed));
    // A file of exactly the limit passes. The shift turns bytes into the sentence's number:
    // 2097152 >> 20 is 2.
    if (size > kMaxPackBytes) {
        return std::unexpected(fmt::format(fmt::runtime(kPackFileTooLarge), kMaxPackBytes >> 20));
    }

    auto opened = platform::open_regular_file(file);
    if (!opened) {
        return std::unexpected(std::string(
            opened.error() == platform::kNotARegularFile ? kPackChooseFile : kPackOpenFailed));
    }
    // One byte over the limit: a file that grew since its size was read is refused by the reader.
    std::string bytes(kMaxPackBytes + 1, '\0');
    const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), opened->file.get());
    // A short count is normal at the end of the file, so only the error flag tells a failed read.
    // A 5000-byte file is then cut to 5000, dropping the zero filling.
    if (std::ferror(opened->file.get())) return std::unexpected(std::string(kPackReadFailed));
    bytes.resize(read);

    auto pack = parse_pack_file(bytes);
    if (!pack) return std::unexpected(pack.error());
    return PackRead{std::move(bytes), std::move(*pack)};
}

}  // namespace mt::services::packs
