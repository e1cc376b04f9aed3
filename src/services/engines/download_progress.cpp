/*
 * Turns the byte counts of a running download into the progress events the windows hear. A task
 * installs a context on its thread; reporters called on that thread merge it into each record, add
 * an estimate of the time left and emit the record as JSON. The context and the engine mirroring
 * are thread-local, so a report from another thread carries neither. The final event of a task
 * takes its kind and label as arguments and needs no context.
 */
#include "services/engines/download_progress.h"

#include "base/logging.h"
#include "services/engines/download_model_file.h"
#include "services/engines/engine_status.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace mt::services {
namespace {

constexpr std::string_view kDownloadProgressLogTarget = "marrowtindle_lib::commands::transcription";

// Also holds the start point of the rate, which reports update as they run, so installing a new
// context starts a new estimate.
thread_local std::optional<DownloadContext> t_context;
thread_local bool t_mirror_engine_state = false;

void report(const DownloadServices& services, float progress, uint64_t downloaded, std::optional<uint64_t> total,
            std::string_view status, std::optional<DownloadStep> steps, std::string_view state) {
    // Runs before the rescaling below, so the engine's status gets the figures of the single file,
    // not those of the whole set.
    if (t_mirror_engine_state) mark_engine_downloading(progress, downloaded, total);
    ModelDownloadProgress record;
    record.status = std::string(status);
    record.steps = steps;
    if (t_context && t_context->total_bytes > 0) {
        // One file of several: counted over the whole set.
        downloaded += t_context->bytes_done_before;
        total = t_context->total_bytes;
        // With 400 bytes done before, a set of 1000 and 100 bytes of the current file, this gives
        // 500 / 1000 = 0.5. The cap holds the value at 1 if the files outgrow the stated total; a
        // negative progress passes through unchanged.
        if (progress >= 0) progress = std::min(1.0f, static_cast<float>(downloaded) / static_cast<float>(*total));
    }
    record.progress = progress;
    record.downloaded_bytes = downloaded;
    record.total_bytes = total;
    // A negative progress, a progress of 1 and a count of zero get no estimate and leave the rate
    // start untouched.
    if (progress >= 0 && progress < 1 && downloaded != 0 && services.tasks) {
        record.eta_secs = download_rate_state(services.tasks->now(), downloaded, total.has_value(), total.value_or(0));
    }
    if (t_context) {
        record.kind = t_context->kind;
        record.label = t_context->label;
        record.background = t_context->background;
        record.state = std::string(state);
    }
    emit_model_download_progress(services, record);
}

}  // namespace

nlohmann::ordered_json ModelDownloadProgress::to_json() const {
    nlohmann::ordered_json json;
    json["progress"] = progress;
    json["downloaded_bytes"] = downloaded_bytes;
    // An unknown total is written as null, while the optional fields below are left out when
    // empty.
    json["total_bytes"] = total_bytes ? nlohmann::ordered_json(*total_bytes) : nlohmann::ordered_json(nullptr);
    json["status"] = status;
    if (steps) {
        json["step_current"] = steps->current;
        json["step_total"] = steps->total;
    }
    if (kind) json["kind"] = *kind;
    if (label) json["label"] = *label;
    json["background"] = background;
    if (eta_secs) json["eta_secs"] = *eta_secs;
    if (state) json["state"] = *state;
    if (error) json["error"] = *error;
    if (retryable) json["retryable"] = *retryable;
    return json;
}

void set_download_progress_context(std::optional<DownloadContext> context) { t_context = std::move(context); }

// Hands out the live value, not a copy: a change to bytes_done_before counts from the next report
// on this thread.
std::optional<DownloadContext>& download_progress_context() { return t_context; }

void set_mirror_engine_state(bool on) { t_mirror_engine_state = on; }

bool mirror_engine_state() { return t_mirror_engine_state; }

std::optional<uint64_t> download_rate_state(std::chrono::steady_clock::time_point now, uint64_t downloaded,
                                            bool total_known, uint64_t total) {
    if (!t_context || !total_known) return std::nullopt;
    auto& context = *t_context;
    // The first call only marks the start, so bytes resumed from an earlier run do not inflate the
    // rate. A count below the start, as when a file begins again, would wrap the unsigned
    // subtraction below, so it marks a new start.
    if (!context.rate_start || downloaded < context.rate_start_bytes) {
        context.rate_start = now;
        context.rate_start_bytes = downloaded;
        return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(now - *context.rate_start).count();
    // Without new bytes the rate would be zero and the division below would have no usable result.
    if (downloaded == context.rate_start_bytes || elapsed < 2.0) return std::nullopt;
    const double rate = static_cast<double>(downloaded - context.rate_start_bytes) / elapsed;
    const double left = static_cast<double>(total > downloaded ? total - downloaded : 0);
    // From 100 MB at the start to 140 MB after 4 s the rate is 10 MB/s; with a total of 240 MB,
    // 100 MB are left, which gives 10 s.
    const double eta = std::ceil(left / rate);
    // Converting a double too large for the integer is undefined, so such values are capped first.
    // The negated comparison catches NaN as well.
    if (!(eta < static_cast<double>(std::numeric_limits<uint64_t>::max()))) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(eta);
}

void emit_model_download_progress(const DownloadServices& services, const ModelDownloadProgress& record) {
    if (services.emit) services.emit(kModelDownloadProgressEvent, record.to_json());
}

void report_download_progress(const DownloadServices& services, float progress, uint64_t downloaded,
                              std::optional<uint64_t> total, std::string_view status,
                              std::optional<DownloadStep> steps) {
    report(services, progress, downloaded, total, status, steps, "downloading");
}

void report_download_status(const DownloadServices& services, float progress, uint64_t downloaded,
                            std::optional<uint64_t> total, std::string_view status,
                            std::optional<DownloadStep> steps, std::string_view state) {
    report(services, progress, downloaded, total, status, steps, state);
}

void download_failed_status(const EventEmitter& emit, const std::string& kind, const std::string& label,
                            bool background, const std::expected<void, std::string>& outcome) {
    if (!outcome)
        log::warn(kDownloadProgressLogTarget, "Download of the {} failed: {}", label,
                  outcome.error());
    ModelDownloadProgress record;
    record.progress = outcome ? 1.0f : -1.0f;
    record.downloaded_bytes = 0;
    record.status = outcome ? fmt::format("{} ready", label) : fmt::format("Could not download the {}", label);
    record.kind = kind;
    record.label = label;
    record.background = background;
    record.state = outcome ? "done" : "failed";
    if (!outcome) {
        // A failed connection keeps the general advice; any other cause is told as it is, and
        // then trying again cannot help.
        record.retryable = download_can_be_retried(outcome.error());
        // The offline text is matched by its beginning because a caller may have added words after
        // it; it then reaches the user whole.
        record.error = *record.retryable && !outcome.error().starts_with(kNoInternet)
                           ? std::string("The download did not finish. Check the internet connection and try again.")
                           : outcome.error();
    }
    if (emit) emit(kModelDownloadProgressEvent, record.to_json());
}

}  // namespace mt::services
