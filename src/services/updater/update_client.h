#pragma once
// The update check and the package download. The check fetches the build's update address
// (https only, also for redirects; a loopback host only where the settings allow it, which only
// tests do) and reads the answer as an update when it names a newer version. The download
// streams the package into a new private file and checks its minisign signature against the
// configured key before anyone may use it; a file that fails is deleted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/updater/update_manifest.h"

namespace mt::services::updater {

struct UpdaterSettings {
    std::string endpoint;    // with {{target}}, {{arch}} and {{current_version}} filled in
    std::string public_key;  // Base64 of a minisign public-key file
    std::string trust_anchor_file;  // empty: the system's certificates
    bool allow_loopback = false;
};

struct FoundUpdate {
    std::string current_version;
    UpdateManifest manifest;
};

// None when the server has nothing newer (204, or a version that is not above the current one).
std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                        std::string_view current_version);

struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
};

// Streams the package into a new file in `folder` and verifies it; answers the verified file.
std::expected<std::filesystem::path, std::string> download_update(const UpdaterSettings& settings,
                                                                  const FoundUpdate& update,
                                                                  const std::filesystem::path& folder,
                                                                  const DownloadProgress& progress);

// The host of an https address is the loopback interface ("localhost", 127.0.0.0/8, "[::1]").
bool names_loopback_host(std::string_view url);

}  // namespace mt::services::updater
