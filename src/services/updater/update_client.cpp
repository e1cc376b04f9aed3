/*
 * Asks the configured address for a newer version and downloads its package into a private file.
 * Both requests first pass address_allowed, which wants https and refuses loopback hosts unless
 * the settings permit them. A check ends in an update, in nothing newer or in an error message. A
 * download parses key and signature before any request, streams the body to disk, closes the file
 * and only then verifies it; its path is answered only after that, and failures after the file was
 * created try to remove it.
 */
#include "services/updater/update_client.h"

#include "base/logging.h"
#include "platform/posix/process_id.h"
#include "base/text/unicode.h"
#include "platform/posix/private_files.h"
#include "services/engines/download_http.h"
#include "base/text/unicode.h"
#include "services/updater/minisign_signature.h"

#include <atomic>
#include <charconv>
#include <vector>

namespace mt::services::updater {
namespace {

constexpr std::string_view kUpdateClientLogTarget = "marrowtindle_lib::updater";
// These two limits go with the update check only; the package request does not pass them.
constexpr long kConnectSeconds = 8;
constexpr long kSilenceSeconds = 30;

std::expected<void, std::string> address_allowed(const UpdaterSettings& settings, std::string_view url) {
    if (!base::text::ascii_lower(url.substr(0, 8)).starts_with("https://")) {
        return std::unexpected(std::string("The update address is not an https address."));
    }
    if (names_loopback_host(url) && !settings.allow_loopback) {
        return std::unexpected(std::string("The update address points at this computer."));
    }
    return {};
}

// A host written as an IPv4 number in any of the forms the resolver takes ("127.0.0.1",
// "127.1", "2130706433", "0x7f.1"); none for a name.
std::optional<std::uint32_t> numeric_ipv4(std::string_view host) {
    // Collects up to four dot-separated numbers; the last one fills all the bytes the others leave
    // over.
    std::vector<std::uint64_t> parts;
    while (!host.empty()) {
        const auto dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        int base = 10;
        // A bare "0x" is too short for this branch and goes on as octal, where the `x` stops the
        // parse and the host counts as a name.
        if (part.size() > 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
            base = 16;
            part.remove_prefix(2);
        } else if (part.size() > 1 && part.front() == '0') {
            base = 8;
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, base);
        // The whole part must be consumed, so "1a" or an octal "08" makes the host a name; so does
        // a fifth part, as four are already stored by then.
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || parts.size() == 4) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    if (parts.empty()) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] > 255) return std::nullopt;
        address |= parts[i] << (24 - 8 * i);
    }
    // For "127.1" the first part gives 127 << 24 and leaves 24 bits for the last, so the result is
    // 0x7F000001, the same as 127.0.0.1. A lone number has all 32 bits, which is why the bound is
    // computed in 64.
    const unsigned rest_bits = 32 - 8 * static_cast<unsigned>(parts.size() - 1);
    if (parts.back() >= (std::uint64_t{1} << rest_bits)) return std::nullopt;
    return static_cast<std::uint32_t>(address | parts.back());
}

// The process id keeps running processes apart, and the counter keeps apart the downloads of one
// process.
std::string unique_package_name() {
    static std::atomic<unsigned> counter{0};
    return "update-" + std::to_string(platform::current_process_id()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".part";
}

}  // namespace

bool names_loopback_host(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = url.substr(scheme + 3);
    // The path, query and fragment go first, so that an `@` inside them is not taken for the end
    // of the user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string host;
    if (rest.starts_with('[')) {
        // An IPv6 host has colons of its own, so it is cut after its bracket and not at the first
        // colon.
        host = base::text::ascii_lower(rest.substr(0, rest.find(']') + 1));
    } else {
        host = base::text::ascii_lower(rest.substr(0, rest.find(':')));
    }
    while (host.ends_with('.')) host.pop_back();
    // Trailing dots are gone by now, so "localhost." matches as well. The last prefix covers IPv4
    // loopback addresses written in IPv6 form.
    if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host.starts_with("[::ffff:127.")) return true;
    const auto address = numeric_ipv4(host);
    // The top byte 127 covers the whole loopback block. The address 0 is counted too, as
    // connecting to it commonly reaches the same machine.
    return address && ((*address >> 24) == 127 || *address == 0);
}

std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                        std::string_view current_version) {
    if (settings.endpoint.empty()) return std::unexpected(std::string("No update address is configured."));
    if (auto allowed = address_allowed(settings, settings.endpoint); !allowed) return std::unexpected(allowed.error());
    const HttpsExchangeOutcome answer = https_exchange({.url = settings.endpoint,
                                                        .headers = {"Accept: application/json"},
                                                        .trust_anchor_file = settings.trust_anchor_file,
                                                        .connect_seconds = kConnectSeconds,
                                                        .silence_seconds = kSilenceSeconds});
    // Status 0 stands for no HTTP answer at all, so the transport's own error is reported instead
    // of a status.
    if (answer.status == 0) return std::unexpected("The update server could not be reached: " + answer.error);
    if (answer.status == 204) return std::nullopt;
    if (answer.status != 200) {
        return std::unexpected("The update server answered with status " + std::to_string(answer.status) + ".");
    }
    auto manifest = read_update_manifest(answer.body);
    if (!manifest) return std::unexpected(manifest.error());
    // An equal or older version is not an error: it answers the same as a 204.
    if (!is_newer_version(manifest->version, current_version)) return std::nullopt;
    return FoundUpdate{std::string(current_version), std::move(*manifest)};
}

std::expected<std::filesystem::path, std::string> download_update(const UpdaterSettings& settings,
                                                                  const FoundUpdate& update,
                                                                  const std::filesystem::path& folder,
                                                                  const DownloadProgress& progress) {
    // Key and signature first: without both nothing is fetched.
    const auto key_file = decode_base64(settings.public_key);
    // There are two layers of Base64: this one wraps the whole key file, and the reader below
    // decodes the key line inside it. The signature is treated alike.
    if (!key_file) return std::unexpected(std::string("The update key is not a minisign public key."));
    auto key = read_minisign_public_key(*key_file);
    if (!key) return std::unexpected(key.error());
    const auto signature_file = decode_base64(update.manifest.signature);
    if (!signature_file) return std::unexpected(std::string("The update's signature is not a minisign signature."));
    auto signature = read_minisign_signature(*signature_file);
    if (!signature) return std::unexpected(signature.error());
    if (auto allowed = address_allowed(settings, update.manifest.url); !allowed) return std::unexpected(allowed.error());

    std::error_code error;
    // The error is not looked at: where the folder could not be made, creating the file just below
    // fails and reports it.
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = folder / unique_package_name();
    auto file = platform::NewPrivateFile::create(path);
    if (!file) return std::unexpected("The update cannot be saved: " + file.error());
    // Removes the file and passes the message on; an error while removing is dropped so that it
    // does not hide the real cause.
    auto discard = [&path](std::string message) -> std::expected<std::filesystem::path, std::string> {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::unexpected(std::move(message));
    };

    // Both variables are filled by the callbacks during the transfer and tell afterwards why it
    // was stopped.
    std::string write_error;
    long status = 0;
    const auto outcome = http_get(
        {.url = update.manifest.url, .trust_anchor_file = settings.trust_anchor_file},
        [&](const HttpResponseHead& head) {
            // The status is noted before the answer is turned down, so that it can be reported
            // below, and the body of an error page never reaches the file.
            status = head.status;
            if (head.status != 200) return false;
            std::optional<std::uint64_t> length;
            if (head.content_length) length = parse_content_length(*head.content_length);
            // Without a Content-Length header the length stays empty, and the listener must cope
            // with an unknown total.
            if (progress.started) progress.started(length);
            return true;
        },
        [&](std::span<const char> chunk) {
            if (auto written = file->write(std::string_view(chunk.data(), chunk.size())); !written) {
                write_error = written.error();
                return false;
            }
            if (progress.progress) progress.progress(chunk.size());
            return true;
        });
    // The file is closed before verification, which opens it again by its path and must find all
    // of it there.
    auto closed = file->close();
    // A failed write or a wrong status also stops the transfer, so these causes are tested before
    // its general outcome; otherwise the message would name only the broken transfer.
    if (!write_error.empty()) return discard("The update cannot be saved: " + write_error);
    if (status != 0 && status != 200) return discard("The update server answered with status " + std::to_string(status) + ".");
    if (!outcome.transferred) return discard("The update could not be downloaded: " + outcome.error);
    if (!closed) return discard("The update cannot be saved: " + closed.error());
    // The signature is checked over what was stored on disk, not over the chunks as they arrived.
    if (auto verified = verify_minisign_file(path, *signature, *key); !verified) {
        log::warn(kUpdateClientLogTarget, "[Update] Refused version {}: {}",
                  update.manifest.version, verified.error());
        return discard(verified.error());
    }
    // From here on the file belongs to the caller; nothing in this function removes it after
    // success.
    return path;
}

}  // namespace mt::services::updater
