#pragma once
// The resumable, verified download of one model or package file: mirrors tried in order with
// up to three attempts each, a ".part" file resumed across attempts and runs, a ".part.lock"
// that serialises two downloads of one file (in this process or another), the size and digest
// checks before the file takes its place, and progress events throughout. Blocking: run it on a
// thread of its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/engines/download_progress.h"
#include "services/engines/download_services.h"

namespace mt::services {

inline constexpr std::string_view kDownloadFailed =
    "Download failed. Please check your internet connection and try again.";
// The answer when no address could even be connected to: this computer is offline.
inline constexpr std::string_view kNoInternet =
    "This computer could not reach the internet, so the download did not start.";

// The answer for a file that has no download address at all: the cause, and the folder where
// the file can be put by hand.
std::string no_download_address_text(std::string_view name, const std::filesystem::path& folder);

// Whether a download that ended with this text may succeed when tried again: only when the
// addresses were tried and the connection or the server failed (kNoInternet, with or without
// words of the caller after it, among them).
bool download_can_be_retried(std::string_view error);

// Leaves the complete (and matching) file at `destination`. On failure the text is kNoInternet
// when no address could be connected to, kDownloadFailed when every address was tried (the
// causes go to the log), or no_download_address_text when there was none. A background download
// reports nothing before its first connection: offline, it shows no download at all. It does
// not look at an existing destination.
// Without certificates of its own the services trust the release table's for model downloads.
std::expected<void, std::string> download_model_file(const std::string& name, const std::filesystem::path& destination,
                                                     const DownloadServices& services,
                                                     const std::vector<std::string>& candidates, uint64_t min_size,
                                                     const std::optional<std::string>& expected_sha256,
                                                     std::optional<DownloadStep> steps = std::nullopt);

// A Whisper file from the catalogue's mirrors with its digest, or from the one address given
// without a digest (the caller checks the file itself).
std::expected<void, std::string> whisper_model_catalog(const std::string& name,
                                                       const std::filesystem::path& destination,
                                                       const DownloadServices& services,
                                                       const std::optional<std::string>& address, uint64_t min_size,
                                                       std::optional<DownloadStep> steps = std::nullopt);

// destination with ".part" appended, and that with ".lock".
std::filesystem::path partial_download_path(const std::filesystem::path& destination);
std::filesystem::path download_lock_path(const std::filesystem::path& partial);

}  // namespace mt::services
