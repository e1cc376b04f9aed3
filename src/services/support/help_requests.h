#pragma once
// The two help calls to the vendor server: the manifest (fresh, else the saved copy, else the
// empty manifest; a fresh one replaces the saved copy through a temporary file) and a video's
// short-lived streaming link, whose failures are the four codes the pages tell apart.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/support/help_manifest.h"

namespace mt::services {

struct HelpServer {
    std::string base;               // scheme and host, no trailing slash; anything but https is unused
    std::string trust_anchor_file;  // empty: the system's certificates
};

struct HelpManifestReply {
    HelpManifest manifest;
    bool offline = true;
    std::optional<std::string> fetched_at;
};

nlohmann::ordered_json help_manifest_reply_json(const HelpManifestReply& reply);

// "manifest.json" in the "help" folder of the application data folder.
std::filesystem::path help_cache_path(const std::filesystem::path& app_data_dir);

HelpManifestReply fetch_help_manifest(const HelpServer& server, const std::optional<std::filesystem::path>& cache);

inline constexpr std::string_view kHelpNotFound = "not_found";
inline constexpr std::string_view kHelpRateLimited = "rate_limited";
inline constexpr std::string_view kHelpOffline = "offline";
inline constexpr std::string_view kHelpUnavailable = "unavailable";

// The edition trimmed and lower-cased when it is one of the five; "general" otherwise.
std::string help_video_edition(std::string_view edition);

// The error is one of the four codes above.
std::expected<HelpVideoUrl, std::string> fetch_help_video_url(const HelpServer& server, std::string_view id,
                                                              std::string_view edition, std::string_view platform);

}  // namespace mt::services
