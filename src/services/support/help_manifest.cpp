/*
 * Turns JSON text into the help-video records and the records back into JSON. A reader parses the
 * text, requires an object at the root and pulls the members out through MemberReader; the first
 * failure in the listed order ends the read, and no partly filled record is returned. The plain
 * and the cached manifest share manifest_from, so both follow the same rules. Readers check only
 * presence and type: rules about values, such as the id form, are applied separately by
 * sanitize_help_manifest. The writers use the member names the readers look for, so a written
 * record can be read again.
 */
#include "services/support/help_manifest.h"

#include "base/strict_json.h"
#include "base/text/unicode.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace mt::services {
namespace {

using Json = nlohmann::json;
// Counted in bytes, which equals characters here because the id rule admits ASCII only.
constexpr std::size_t kMaxIdBytes = 64;

bool is_blank(std::string_view text) { return base::text::trim_white_space(text).empty(); }

// Reads one member of an object: absent leaves `out` as it is; a value of another type fails.
class MemberReader {
  public:
    // Keeps a reference and a view, not copies, so the object and the record name must outlive the
    // reader.
    MemberReader(const Json& object, std::string_view record) : object_(object), record_(record) {}

    // An absent optional member is a success that keeps the default in `out`; a JSON null is
    // present but not a string, so it fails.
    std::expected<void, std::string> text(std::string_view key, std::string& out, bool required = false) const {
        const Json* value = find(key);
        if (value == nullptr) return missing(key, required);
        if (!value->is_string()) return wrong(key, "a string");
        out = value->get<std::string>();
        return {};
    }
    // Absent and null are treated alike: both succeed and leave `out` untouched, which is empty
    // for the records read here.
    std::expected<void, std::string> text_or_null(std::string_view key, std::optional<std::string>& out) const {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) return {};
        if (!value->is_string()) return wrong(key, "a string or null");
        out = value->get<std::string>();
        return {};
    }
    std::expected<void, std::string> texts(std::string_view key, std::vector<std::string>& out) const {
        const Json* value = find(key);
        if (value == nullptr) return {};
        if (!value->is_array()) return wrong(key, "an array of strings");
        // Drops the default first, so a given list replaces ["all"] instead of adding to it. An
        // empty array therefore leaves an empty list, which sanitize_help_manifest later turns
        // back into ["all"].
        out.clear();
        for (const Json& item : *value) {
            // A bad item fails after earlier ones were already stored; that does no harm because
            // video_from then discards the whole record.
            if (!item.is_string()) return wrong(key, "an array of strings");
            out.push_back(item.get<std::string>());
        }
        return {};
    }
    std::expected<void, std::string> number(std::string_view key, double& out) const {
        const Json* value = find(key);
        if (value == nullptr) return {};
        // Integers count as numbers too, so both 90 and 90.5 are accepted for a double.
        if (!value->is_number()) return wrong(key, "a number");
        out = value->get<double>();
        return {};
    }
    std::expected<void, std::string> unsigned32(std::string_view key, std::uint32_t& out) const {
        const Json* value = find(key);
        if (value == nullptr) return {};
        // The parser stores non-negative integers as unsigned, so -1 and 1.0 fail the first test.
        // The range is checked on the 64-bit value before narrowing: 4294967296 is refused, where
        // a direct 32-bit read would give 0.
        if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return wrong(key, "an unsigned 32-bit number");
        }
        out = value->get<std::uint32_t>();
        return {};
    }
    std::expected<void, std::string> signed64(std::string_view key, std::int64_t& out, bool required) const {
        const Json* value = find(key);
        if (value == nullptr) return missing(key, required);
        if (value->is_number_integer()) {
            // is_number_integer holds for signed and unsigned storage alike, and only the unsigned
            // kind can exceed the signed range. Without this check 9223372036854775808 would turn
            // into a negative number. A value with a fraction part, even 1.0, skips this block and
            // is refused below.
            if (value->is_number_unsigned() &&
                value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return wrong(key, "a signed 64-bit integer");
            }
            out = value->get<std::int64_t>();
            return {};
        }
        return wrong(key, "a signed 64-bit integer");
    }
    // The pointer refers into the object and is valid only as long as it is. A member that holds
    // null still gives a pointer; nullptr means absent.
    const Json* find(std::string_view key) const {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }

  private:
    std::expected<void, std::string> missing(std::string_view key, bool required) const {
        if (!required) return {};
        return std::unexpected(fmt::format("{}: missing field `{}`", record_, key));
    }
    std::expected<void, std::string> wrong(std::string_view key, std::string_view wanted) const {
        return std::unexpected(fmt::format("{}: `{}` must be {}", record_, key, wanted));
    }

    const Json& object_;
    std::string_view record_;
};

// Parser errors are passed on as they are, without the record name; only the root check names the
// record.
std::expected<Json, std::string> read_object(std::string_view text, std::string_view record) {
    auto value = base::parse_strict_json<Json>(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(fmt::format("{}: expected an object", record));
    return std::move(*value);
}

std::expected<HelpVideo, std::string> video_from(const Json& value) {
    if (!value.is_object()) return std::unexpected(std::string("HelpVideo: expected an object"));
    const MemberReader members(value, "HelpVideo");
    HelpVideo video;
    // The braced list is evaluated in full, left to right, before the loop starts, so every member
    // is read even when an early one fails. The loop then reports the first failure: with both
    // `id` and `title` missing, the message names `id`.
    for (auto step : {members.text("id", video.id, true), members.text("title", video.title, true),
                      members.number("duration", video.duration), members.texts("editions", video.editions),
                      members.texts("platforms", video.platforms), members.text("updated", video.updated),
                      members.text_or_null("poster", video.poster)}) {
        if (!step) return std::unexpected(step.error());
    }
    return video;
}

// Also called for the manifest nested in a cached copy, so its errors begin with "HelpManifest"
// there too.
std::expected<HelpManifest, std::string> manifest_from(const Json& value) {
    if (!value.is_object()) return std::unexpected(std::string("HelpManifest: expected an object"));
    const MemberReader members(value, "HelpManifest");
    HelpManifest manifest;
    for (auto step : {members.unsigned32("version", manifest.version), members.text_or_null("updated", manifest.updated)}) {
        if (!step) return std::unexpected(step.error());
    }
    // Without `videos` the manifest is valid and has an empty list, but a null there is refused
    // because it is not an array.
    if (const Json* videos = members.find("videos")) {
        if (!videos->is_array()) return std::unexpected(std::string("HelpManifest: `videos` must be an array"));
        manifest.videos.reserve(videos->size());
        for (const Json& item : *videos) {
            auto video = video_from(item);
            // One malformed video fails the whole manifest. Leaving out single videos is done only
            // by the clean-up, for well-typed records with a bad id or title.
            if (!video) return std::unexpected(video.error());
            manifest.videos.push_back(std::move(*video));
        }
    }
    return manifest;
}

// None is written as an explicit null, so the member stays in the output; the reader takes that
// null back as none.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

bool is_help_video_id(std::string_view id) noexcept {
    // The empty test comes first because front() and back() need at least one character.
    if (id.empty() || id.size() > kMaxIdBytes || id.front() == '-' || id.back() == '-') return false;
    char previous = '\0';
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        // `previous` catches a doubled hyphen: "intro-2" passes, while "a--b" fails at its second
        // "-".
        if (!allowed || (c == '-' && previous == '-')) return false;
        previous = c;
    }
    return true;
}

std::expected<HelpManifest, std::string> read_help_manifest(std::string_view text) {
    auto value = read_object(text, "HelpManifest");
    if (!value) return std::unexpected(value.error());
    return manifest_from(*value);
}

std::expected<CachedManifest, std::string> read_cached_manifest(std::string_view text) {
    auto value = read_object(text, "CachedManifest");
    if (!value) return std::unexpected(value.error());
    const MemberReader members(*value, "CachedManifest");
    CachedManifest cached;
    // The time is only required to be a string; its format is not checked here.
    if (auto step = members.text("fetchedAt", cached.fetched_at, true); !step) return std::unexpected(step.error());
    const Json* manifest = members.find("manifest");
    if (manifest == nullptr) return std::unexpected(std::string("CachedManifest: missing field `manifest`"));
    auto read = manifest_from(*manifest);
    if (!read) return std::unexpected(read.error());
    cached.manifest = std::move(*read);
    return cached;
}

std::expected<HelpVideoUrl, std::string> read_help_video_url(std::string_view text) {
    auto value = read_object(text, "HelpVideoUrl");
    if (!value) return std::unexpected(value.error());
    const MemberReader members(*value, "HelpVideoUrl");
    HelpVideoUrl link;
    for (auto step : {members.text("url", link.url, true), members.text_or_null("posterUrl", link.poster_url),
                      members.signed64("expiresAt", link.expires_at, true)}) {
        if (!step) return std::unexpected(step.error());
    }
    return link;
}

nlohmann::ordered_json help_manifest_json(const HelpManifest& manifest) {
    // Created as an array explicitly: a default JSON value is null, so a manifest without videos
    // would be written with a null list that manifest_from refuses.
    nlohmann::ordered_json videos = nlohmann::ordered_json::array();
    for (const HelpVideo& video : manifest.videos) {
        videos.push_back({{"id", video.id},
                          {"title", video.title},
                          {"duration", video.duration},
                          {"editions", video.editions},
                          {"platforms", video.platforms},
                          {"updated", video.updated},
                          {"poster", text_or_null(video.poster)}});
    }
    return {{"version", manifest.version}, {"updated", text_or_null(manifest.updated)}, {"videos", std::move(videos)}};
}

nlohmann::ordered_json cached_manifest_json(const CachedManifest& cached) {
    return {{"fetchedAt", cached.fetched_at}, {"manifest", help_manifest_json(cached.manifest)}};
}

nlohmann::ordered_json help_video_url_json(const HelpVideoUrl& link) {
    return {{"url", link.url}, {"posterUrl", text_or_null(link.poster_url)}, {"expiresAt", link.expires_at}};
}

// Bad videos are removed first, then the remaining ones are repaired. The order of the videos and
// any duplicate ids are kept, and a second pass changes nothing, so it can run on a fresh manifest
// and again on its saved copy.
HelpManifest sanitize_help_manifest(HelpManifest manifest) {
    std::erase_if(manifest.videos,
                  [](const HelpVideo& video) { return !is_help_video_id(video.id) || is_blank(video.title); });
    for (HelpVideo& video : manifest.videos) {
        // A non-finite number would be dumped as null, which the reader refuses as a duration, so
        // this has to happen before the manifest is saved.
        if (!std::isfinite(video.duration) || video.duration < 0) video.duration = 0;
        if (video.editions.empty()) video.editions = {"all"};
        if (video.platforms.empty()) video.platforms = {"all"};
    }
    return manifest;
}

}  // namespace mt::services
