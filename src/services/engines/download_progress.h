#pragma once
// The "model-download-progress" event: its payload, the per-thread context a download task
// installs (kind, label, background, the rate of the estimate, and for a download of several
// files their byte total), the reporters the downloader calls and the final event of a task.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/engines/download_services.h"
#include "services/engines/event_emitter.h"

namespace mt::services {

inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";

struct DownloadStep {
    uint32_t current = 0;
    uint32_t total = 0;
};

struct ModelDownloadProgress {
    float progress = 0;
    uint64_t downloaded_bytes = 0;
    std::optional<uint64_t> total_bytes;
    std::string status;
    std::optional<DownloadStep> steps;
    std::optional<std::string> kind;
    std::optional<std::string> label;
    bool background = false;
    std::optional<uint64_t> eta_secs;
    std::optional<std::string> state;
    std::optional<std::string> error;
    // In a failure event: whether trying again can succeed (the connection failed, not the
    // configuration or the files).
    std::optional<bool> retryable;

    nlohmann::ordered_json to_json() const;
};

struct DownloadContext {
    std::string kind;
    std::string label;
    bool background = false;
    // Several files counted as one download: their byte total and the bytes of the files
    // before the current one. A total of 0 reports each file on its own.
    uint64_t total_bytes = 0;
    uint64_t bytes_done_before = 0;
    std::optional<std::chrono::steady_clock::time_point> rate_start;
    uint64_t rate_start_bytes = 0;
};

void set_download_progress_context(std::optional<DownloadContext> context);
std::optional<DownloadContext>& download_progress_context();

// While set on a thread, its reports also show in the high-accuracy engine's status.
void set_mirror_engine_state(bool on);
bool mirror_engine_state();

// The seconds left from the average rate since the context's rate start; none before 2 s.
std::optional<uint64_t> download_rate_state(std::chrono::steady_clock::time_point now, uint64_t downloaded,
                                            bool total_known, uint64_t total);

void emit_model_download_progress(const DownloadServices& services, const ModelDownloadProgress& record);
// A report while the download runs (state "downloading").
void report_download_progress(const DownloadServices& services, float progress, uint64_t downloaded,
                              std::optional<uint64_t> total, std::string_view status,
                              std::optional<DownloadStep> steps);
// The same with the given state ("verifying", or "downloading" for the completion report).
void report_download_status(const DownloadServices& services, float progress, uint64_t downloaded,
                            std::optional<uint64_t> total, std::string_view status,
                            std::optional<DownloadStep> steps, std::string_view state);

// The final event of a download task, for success and failure alike. A failure tells the
// general connection advice when every address failed, else its own text, and whether a retry
// can succeed.
void download_failed_status(const EventEmitter& emit, const std::string& kind, const std::string& label,
                            bool background, const std::expected<void, std::string>& outcome);

}  // namespace mt::services
