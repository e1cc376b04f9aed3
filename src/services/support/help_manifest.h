#pragma once
// The help-video manifest as the vendor server and the help cache hold it: the id rule, the
// records, their strict readers (unknown members ignored, a member given twice refused, nothing
// but white space after the value) and writers in the fixed member order, and the clean-up every
// manifest passes before it is cached or answered.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services {

// 1 to 64 of a-z, 0-9 and "-", no "-" at either end, no "--"; nothing trimmed or lower-cased.
bool is_help_video_id(std::string_view id) noexcept;

struct HelpVideo {
    std::string id;
    std::string title;
    double duration = 0;
    std::vector<std::string> editions{"all"};
    std::vector<std::string> platforms{"all"};
    std::string updated;
    std::optional<std::string> poster;
};

struct HelpManifest {
    std::uint32_t version = 0;
    std::optional<std::string> updated;
    std::vector<HelpVideo> videos;
};

struct CachedManifest {
    std::string fetched_at;
    HelpManifest manifest;
};

struct HelpVideoUrl {
    std::string url;
    std::optional<std::string> poster_url;
    std::int64_t expires_at = 0;
};

// The errors are the reader's sentences (for the log only).
std::expected<HelpManifest, std::string> read_help_manifest(std::string_view text);
std::expected<CachedManifest, std::string> read_cached_manifest(std::string_view text);
std::expected<HelpVideoUrl, std::string> read_help_video_url(std::string_view text);

nlohmann::ordered_json help_manifest_json(const HelpManifest& manifest);
nlohmann::ordered_json cached_manifest_json(const CachedManifest& cached);
nlohmann::ordered_json help_video_url_json(const HelpVideoUrl& link);

// Keeps the videos with a valid id and a title that is not blank; a duration that is not a
// finite number or is negative becomes 0, empty editions and platforms become ["all"].
HelpManifest sanitize_help_manifest(HelpManifest manifest);

}  // namespace mt::services
