#pragma once
// The listener's speech model on disk: "ggml-base.en.bin" in the models folder, taken as
// complete by its size alone, fetched again through the model catalogue when it is missing or
// of another size, and once more when a file of the right size does not load and fails its
// digest check.

#include "services/wake_listener/wake_decoder.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mt::services::wake_listener {

inline constexpr std::string_view kWakeModelName = "ggml-base.en.bin";
inline constexpr std::string_view kWakeModelDidNotDownload =
    "The hands-free listening model did not download correctly";
inline constexpr std::string_view kWakeModelDidNotLoad = "Hands-free listening model did not load: ";

// The model-file operations of engine management, with the model table's entry for the file.
struct WakeModelFiles {
    std::uint64_t size = 0;  // from the model table's entry for the file
    std::string sha256;  // 64 lower-case hexadecimal digits; empty while the table has none
    // A regular file of at least `min_size` bytes whose digest, when one is given, matches.
    std::function<bool(const std::filesystem::path& path, std::uint64_t min_size,
                       const std::optional<std::string>& sha256)>
        verify;
    // Fetches the catalogued file to `destination`; the error is the catalogue's sentence.
    std::function<std::expected<void, std::string>(const std::filesystem::path& destination)> download;
};

using WakeDecoderLoader =
    std::function<std::expected<std::unique_ptr<WakeDecoder>, std::string>(const std::string& model_path)>;

// Makes sure a file of the model's size is at `model`, downloading and checking it otherwise.
std::expected<void, std::string> ensure_wake_model(const std::filesystem::path& model,
                                                   const WakeModelFiles& files);

// Loads the model; a file that does not load and does not match its digest is deleted, fetched
// once more and loaded again. The error is "Hands-free listening model did not load: {}", or
// the download's own.
std::expected<std::unique_ptr<WakeDecoder>, std::string> load_wake_model(
    const std::filesystem::path& model, const WakeModelFiles& files, const WakeDecoderLoader& load);

}  // namespace mt::services::wake_listener
