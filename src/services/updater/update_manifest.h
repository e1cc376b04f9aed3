#pragma once
// The update server's answer for one build: the newest version with its notes, date, package
// address and the package's minisign signature. Read strictly: one JSON object, the three
// members an update cannot go without present as texts, the others texts when given.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::services::updater {

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
    nlohmann::ordered_json raw;
};

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text);

// A semantic version: major.minor.patch, an optional pre-release after "-" and build data after
// "+" (which takes no part in ordering).
struct SemanticVersion {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre_release;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Negative, zero or positive as `a` comes before, equals or comes after `b` in precedence.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// True when `candidate` is a semantic version above `current`; an unreadable one never is.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace mt::services::updater
