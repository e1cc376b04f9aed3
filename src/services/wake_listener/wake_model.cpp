/*
 * Decides whether the speech model on disk can be used and replaces it when it cannot.
 * ensure_wake_model goes by size alone, which is cheap enough to ask before listening; the digest
 * is consulted only after a failed load or a download. Both entry points share fetch_wake_model,
 * so a replaced file is checked the same way on either path.
 */
#include "services/wake_listener/wake_model.h"

#include "base/logging.h"

#include <system_error>

namespace mt::services::wake_listener {
namespace {

constexpr std::string_view kWakeModelLogTarget = "marrowtindle_lib::services::wake_listener";

std::optional<std::string> known_digest(const WakeModelFiles& files) {
    if (files.sha256.empty()) return std::nullopt;
    return files.sha256;
}

bool has_model_size(const std::filesystem::path& model, std::uint64_t size) {
    std::error_code error;
    // The size is asked only of a regular file, and the last test rejects a size query that itself
    // failed.
    return std::filesystem::is_regular_file(model, error) && std::filesystem::file_size(model, error) == size &&
           !error;
}

void remove_quietly(const std::filesystem::path& model) {
    std::error_code ignored;
    std::filesystem::remove_all(model, ignored);
}

std::expected<void, std::string> fetch_wake_model(const std::filesystem::path& model,
                                                  const WakeModelFiles& files) {
    // Whatever is at the path goes first, a directory included, so the download does not meet the
    // old file.
    remove_quietly(model);
    if (auto downloaded = files.download(model); !downloaded) return std::unexpected(downloaded.error());
    if (!files.verify(model, files.size, known_digest(files))) {
        remove_quietly(model);
        return std::unexpected(std::string(kWakeModelDidNotDownload));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> ensure_wake_model(const std::filesystem::path& model,
                                                   const WakeModelFiles& files) {
    if (has_model_size(model, files.size)) return {};
    return fetch_wake_model(model, files);
}

std::expected<std::unique_ptr<WakeDecoder>, std::string> load_wake_model(
    const std::filesystem::path& model, const WakeModelFiles& files, const WakeDecoderLoader& load) {
    auto loaded = load(model.string());
    if (loaded) return loaded;
    // A file of the right size that does not load is damaged only when its digest says so;
    // without a digest there is nothing to tell a damaged file from a library fault.
    const auto digest = known_digest(files);
    // A file that matches its digest is what the catalogue offers, so fetching it again would
    // bring the same bytes and the loader's error is returned instead.
    if (!digest || files.verify(model, files.size, digest)) {
        return std::unexpected(std::string(kWakeModelDidNotLoad) + loaded.error());
    }
    log::warn(kWakeModelLogTarget,
              "[Wake] the hands-free listening model is damaged, downloading it again");
    if (auto fetched = fetch_wake_model(model, files); !fetched) return std::unexpected(fetched.error());
    loaded = load(model.string());
    if (!loaded) return std::unexpected(std::string(kWakeModelDidNotLoad) + loaded.error());
    return loaded;
}

}  // namespace mt::services::wake_listener
