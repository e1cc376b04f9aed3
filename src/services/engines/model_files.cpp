#include "services/engines/model_files.h"

#include <fstream>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "app/logging.h"

namespace mt::services {
namespace {

thread_local std::optional<DownloadProgressContext> t_download_context;

}  // namespace

bool model_files_present(const std::vector<ModelFile>& files, const std::filesystem::path& folder) {
    for (const auto& file : files) {
        std::error_code error;
        const auto path = folder / file.name;
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_regular_file(status)) return false;
        if (std::filesystem::file_size(path, error) != file.size || error) return false;
    }
    return true;
}

std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("could not open {}", path.string()));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(std::string("SHA-256 is not available"));
    }
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::unexpected(fmt::format("could not read {}", path.string()));
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", bytes[i]);
    return hex;
}

std::expected<void, std::string> download_model_file(const std::string&, const std::filesystem::path&,
                                                     const std::vector<std::string>&, uint64_t, const std::string&) {
    return std::unexpected(std::string(kDownloadsUnavailable));
}

void set_download_progress_context(std::optional<DownloadProgressContext> context) {
    t_download_context = std::move(context);
}

std::optional<DownloadProgressContext>& download_progress_context() { return t_download_context; }

void download_failed_status(const EventEmitter& emit, const std::string& kind, const std::string& label,
                            bool background, const std::expected<void, std::string>& outcome) {
    if (!outcome) {
        log::warn("marrowtindle_lib::commands::transcription", "Download of the {} failed: {}", label, outcome.error());
    }
    nlohmann::ordered_json payload;
    payload["progress"] = outcome ? 1.0 : -1.0;
    payload["downloaded_bytes"] = 0;
    payload["total_bytes"] = nullptr;
    payload["status"] = outcome ? fmt::format("{} ready", label) : fmt::format("Could not download the {}", label);
    payload["kind"] = kind;
    payload["label"] = label;
    payload["background"] = background;
    payload["state"] = outcome ? "done" : "failed";
    if (!outcome) payload["error"] = "The download did not finish. Check the internet connection and try again.";
    if (emit) emit("model-download-progress", payload);
}

}  // namespace mt::services
