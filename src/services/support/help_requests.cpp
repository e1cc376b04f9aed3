/*
 * Fetches the help manifest and the video links over HTTPS and keeps the last good manifest on
 * disk. Both calls go through exchange, which refuses a server without an https address before any
 * request is made. A fresh manifest is cleaned, saved and returned; when fetching or reading it
 * fails, the saved copy is used, and without one the reply is empty and offline. Video links have
 * no such fallback: each failure there becomes one of the short codes.
 */
#include "services/support/help_requests.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/posix/secret_files.h"
#include "platform/posix/whole_file.h"
#include "services/database/time_text.h"
#include "services/engines/download_http.h"

#include <array>
#include <chrono>
#include <fstream>
#include <system_error>

namespace mt::services {
namespace {

constexpr std::string_view kHelpRequestsLogTarget = "marrowtindle_lib::commands::help";
constexpr long kConnectSeconds = 8;
constexpr long kSilenceSeconds = 10;
constexpr std::string_view kAcceptJson = "Accept: application/json";
// Compared with text that is already lower-cased, so the entries must be lower case.
constexpr std::array<std::string_view, 5> kEditions{"general", "legal", "healthcare", "finance", "insurance"};

bool usable(const HelpServer& server) { return server.base.starts_with("https://"); }

HttpsExchangeOutcome exchange(const HelpServer& server, std::string_view path, std::optional<std::string> body) {
    if (!usable(server)) return {.error = "the vendor server's address is not an https address"};
    HttpsExchange request{.url = server.base + std::string(path),
                          .headers = {std::string(kAcceptJson)},
                          .post_body = std::move(body),
                          .trust_anchor_file = server.trust_anchor_file,
                          .connect_seconds = kConnectSeconds,
                          .silence_seconds = kSilenceSeconds};
    // Only a request with a body declares a content type; the header is placed ahead of Accept.
    if (request.post_body) request.headers.insert(request.headers.begin(), "Content-Type: application/json");
    return https_exchange(request);
}

// The error text ends up in a log line only; fetch_help_manifest does not pass it on. A status
// from 1 to 399 goes to the reader, so a redirect answer without a manifest in its body fails
// there.
std::expected<HelpManifest, std::string> fetch_fresh_manifest(const HelpServer& server) {
    const HttpsExchangeOutcome answer = exchange(server, "/help/manifest", std::nullopt);
    if (answer.status == 0) return std::unexpected(std::string(kHelpOffline));
    if (answer.status >= 400) return std::unexpected("status " + std::to_string(answer.status));
    return read_help_manifest(answer.body);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Every failure is ignored: the previous copy stays.
void save_cache(const std::filesystem::path& cache, const CachedManifest& cached) {
    std::error_code error;
    // The error_code form keeps a failure from being thrown. The code is not looked at, since
    // losing the cache must not spoil a manifest that was already fetched.
    std::filesystem::create_directories(cache.parent_path(), error);
    (void)platform::replace_private_file(cache, cached_manifest_json(cached).dump());
}

// No path, an unreadable file, invalid UTF-8 and a malformed record all give none, so the caller
// sees a damaged copy as no copy.
std::optional<CachedManifest> saved_copy(const std::optional<std::filesystem::path>& cache) {
    if (!cache) return std::nullopt;
    const auto text = read_text_file(*cache);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    auto cached = read_cached_manifest(*text);
    if (!cached) return std::nullopt;
    return std::move(*cached);
}

}  // namespace

nlohmann::ordered_json help_manifest_reply_json(const HelpManifestReply& reply) {
    return {{"manifest", help_manifest_json(reply.manifest)},
            {"offline", reply.offline},
            {"fetchedAt", reply.fetched_at ? nlohmann::ordered_json(*reply.fetched_at) : nlohmann::ordered_json()}};
}

std::filesystem::path help_cache_path(const std::filesystem::path& app_data_dir) {
    return app_data_dir / "help" / "manifest.json";
}

HelpManifestReply fetch_help_manifest(const HelpServer& server, const std::optional<std::filesystem::path>& cache) {
    auto fresh = fetch_fresh_manifest(server);
    if (fresh) {
        // The time is this computer's clock at the moment the answer was read, not one sent by the
        // server.
        CachedManifest cached{format_utc_time(std::chrono::system_clock::now()),
                              sanitize_help_manifest(std::move(*fresh))};
        // Saving must come before the return below, which moves the contents out of `cached`.
        if (cache) save_cache(*cache, cached);
        return {std::move(cached.manifest), false, std::move(cached.fetched_at)};
    }
    log::info(kHelpRequestsLogTarget, "help manifest not fetched ({}), using the saved copy",
              fresh.error());
    if (auto cached = saved_copy(cache)) {
        // Cleaned again because reading the file checks types only. The reply carries the time of
        // the original fetch, so its age can be told.
        return {sanitize_help_manifest(std::move(cached->manifest)), true, std::move(cached->fetched_at)};
    }
    // The defaults say it all: an empty manifest, offline true and no fetch time.
    return {};
}

// " Legal " gives "legal"; "dental" is not in the list and gives "general".
std::string help_video_edition(std::string_view edition) {
    std::string normal = base::text::ascii_lower(base::text::trim_white_space(edition));
    if (std::ranges::find(kEditions, normal) != kEditions.end()) return normal;
    return "general";
}

std::expected<HelpVideoUrl, std::string> fetch_help_video_url(const HelpServer& server, std::string_view id,
                                                              std::string_view edition, std::string_view platform) {
    const nlohmann::ordered_json body{{"id", id}, {"edition", edition}, {"platform", platform}};
    const HttpsExchangeOutcome answer =
        exchange(server, "/help/video", body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    if (answer.status == 0) return std::unexpected(std::string(kHelpOffline));
    // 404 and 429 have codes of their own and must be tested before the general check for 400 and
    // above.
    if (answer.status == 404) return std::unexpected(std::string(kHelpNotFound));
    if (answer.status == 429) return std::unexpected(std::string(kHelpRateLimited));
    if (answer.status >= 400) return std::unexpected(std::string(kHelpUnavailable));
    auto link = read_help_video_url(answer.body);
    if (!link) return std::unexpected(std::string(kHelpUnavailable));
    // The link must lie under this server's own stream path. The slash at the end matters: a path
    // beginning "/help/streams/" does not match.
    const std::string prefix = server.base + "/help/stream/";
    if (!link->url.starts_with(prefix)) return std::unexpected(std::string(kHelpUnavailable));
    // A poster elsewhere is merely dropped, as the video plays without one, while a wrong video
    // link fails the whole call.
    if (link->poster_url && !link->poster_url->starts_with(prefix)) link->poster_url.reset();
    return std::move(*link);
}

}  // namespace mt::services
