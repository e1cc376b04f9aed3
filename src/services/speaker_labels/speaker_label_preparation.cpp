#include "services/speaker_labels/speaker_label_preparation.h"

#include "base/logging.h"
#include "services/engines/download_progress.h"
#include "services/engines/download_tasks.h"
#include "services/engines/model_file_check.h"
#include "services/speaker_labels/pyannote_diarization_engine.h"
#include "base/text/unicode.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSpeakerLabelPreparationLogTarget =
    "marrowtindle_lib::commands::transcription";
constexpr std::string_view kKind = "speaker-labels";
constexpr std::string_view kLabel = "speaker labels";

std::mutex& prepare_speaker_labels_lock() {
    static std::mutex lock;
    return lock;
}
std::atomic<bool> speaker_labels_preparing{false};
std::atomic<bool> speaker_label_download_started{false};

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

void report(const SpeakerLabelPreparation& p, float progress, std::string_view status,
            std::optional<DownloadStep> steps = std::nullopt, std::uint64_t bytes = 0,
            std::optional<std::uint64_t> total = std::nullopt) {
    report_download_status(p.downloads, progress, bytes, total, status, steps, "downloading");
}

// The models gathered in the download folder (fetching what is missing or damaged) and moved
// into this edition's package folder.
std::expected<void, std::string> install_package(const SpeakerLabelPreparation& p,
                                                 const fs::path& app_data,
                                                 const fs::path& package_dir) {
    const fs::path downloads = speaker_label_download_dir(app_data);
    auto gathered = gather_speaker_label_models(
        downloads, package_dir,
        [&p](const SpeakerLabelModel& model, const fs::path& destination, DownloadStep step) {
            report(p, -1.0f, "Downloading speaker labeling package...", step);
            speaker_label_download_started.store(true);
            return download_speaker_label_model_task(model, destination, p.downloads, step);
        });
    if (!gathered) return gathered;
    std::uint64_t total = 0;
    for (const SpeakerLabelModel& model : release_values().speaker_label_models)
        total += model.file.size;
    report(p, 1.0f, "Installing speaker labeling package...", std::nullopt, total, total);
    return install_speaker_label_models(downloads, package_dir, p.rename);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The engine from the first package whose models match: this edition's, another edition's, or
// a new one. A damaged model of this edition's package is fetched once more.
std::expected<std::shared_ptr<SpeechEngine>, std::string> engine_from_a_package(
    const SpeakerLabelPreparation& p, const std::string& device) {
    auto app_data = p.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path own = speaker_label_package_dir(*app_data);
    if (speaker_label_marker_is_current(own)) {
        const auto damaged = damaged_speaker_label_models(own);
        if (damaged.empty())
            return create_diarization_engine(speaker_label_package_files(own), p, device);
        log::warn(kSpeakerLabelPreparationLogTarget,
                  "Speaker labeling model {} in {} failed its checksum; downloading it again",
                  joined(damaged), own.string());
    } else {
        for (const fs::path& other : other_edition_package_dirs(*app_data)) {
            if (!speaker_label_marker_is_current(other)) continue;
            if (const auto damaged = damaged_speaker_label_models(other); !damaged.empty()) {
                log::warn(
                    kSpeakerLabelPreparationLogTarget,
                    "Speaker labeling model {} in {} failed its checksum; not using that package",
                    joined(damaged), other.string());
                continue;
            }
            log::info(kSpeakerLabelPreparationLogTarget,
                      "Reusing Pyannote speaker labeling sidecar from {}", other.string());
            return create_diarization_engine(speaker_label_package_files(other), p, device);
        }
    }
    if (auto installed = install_package(p, *app_data, own); !installed)
        return std::unexpected(installed.error());
    if (const auto damaged = damaged_speaker_label_models(own); !damaged.empty()) {
        return std::unexpected("Speaker labeling model " + joined(damaged) +
                               " failed its integrity check");
    }
    return create_diarization_engine(speaker_label_package_files(own), p, device);
}

std::string user_message(const std::string& error) {
    log::warn(kSpeakerLabelPreparationLogTarget,
              "Pyannote sidecar archive could not be prepared: {}", error);
    // A placed file that is not the expected one is told as it is: the user can act on it.
    if (error.starts_with(kNotTheExpectedFile)) return error;
    const bool download = base::text::ascii_lower(error).find("download") != std::string::npos;
    return std::string(download ? kSpeakerLabelsNotDownloaded : kSpeakerLabelsNotSetUpAfterAll);
}

std::expected<void, std::string> prepare_holding_lock(const SpeakerLabelPreparation& p) {
    if (*p.engine_cell->lock()) {
        report(p, 1.0f, "Speaker labels ready");
        return {};
    }
    log::info(kSpeakerLabelPreparationLogTarget, "Initializing diarization engine (first use)");
    report(p, -1.0f, "Preparing speaker labels...");
    log::info(kSpeakerLabelPreparationLogTarget, "Pyannote sidecar not found");
    auto engine = engine_from_a_package(p, diarization_device());
    if (!engine) return std::unexpected(user_message(engine.error()));
    std::shared_ptr<SpeechEngine> replaced;
    {
        auto cell = p.engine_cell->lock();
        replaced = std::exchange(*cell, std::move(*engine));
    }
    replaced.reset();  // stops its worker outside the cell's lock
    log::info(kSpeakerLabelPreparationLogTarget,
              "Diarization engine initialized successfully with downloaded Pyannote sidecar");
    report(p, 1.0f, "Speaker labels ready");
    return {};
}

}  // namespace

std::string diarization_device() {
    const char* chosen = std::getenv(std::string(kPyannoteDeviceVariable).c_str());
    if (chosen == nullptr || !base::text::is_valid_utf8(chosen)) return "cpu";
    return chosen;
}

std::expected<std::shared_ptr<SpeechEngine>, std::string> create_diarization_engine(
    const SpeakerLabelPackageFiles& files, const SpeakerLabelPreparation& p, std::string device) {
    // The two models stand where the package's runtime and script stood.
    if (!present(files.segmentation_model)) {
        return std::unexpected("Speaker segmentation model (ONNX) not found at " + files.segmentation_model.string());
    }
    if (!present(files.embedding_model)) {
        return std::unexpected("Speaker embedding model (ONNX) not found at " + files.embedding_model.string());
    }
    if (!present(p.worker_program)) {
        return std::unexpected("Diarization worker not found at " + p.worker_program.string());
    }
    DiarizationWorkerSetup setup{.paths = {.program = p.worker_program,
                                           .segmentation_model = files.segmentation_model,
                                           .embedding_model = files.embedding_model},
                                 .device = std::move(device),
                                 .timeouts = p.timeouts};
    return std::make_shared<PyannoteDiarizationEngine>(std::move(setup), p.temp_folder);
}

std::expected<void, std::string> prepare_diarization_engine(const SpeakerLabelPreparation& p) {
    std::lock_guard held(prepare_speaker_labels_lock());
    speaker_labels_preparing.store(true);
    speaker_label_download_started.store(false);
    std::expected<void, std::string> outcome;
    try {
        outcome = prepare_holding_lock(p);
    } catch (const std::exception& e) {
        outcome = std::unexpected(user_message(std::string("Pyannote sidecar install task failed: ") + e.what()));
    }
    if (speaker_label_download_started.exchange(false)) {
        download_failed_status(p.downloads.emit, std::string(kKind), std::string(kLabel), true, outcome);
    }
    speaker_labels_preparing.store(false);
    return outcome;
}

bool speaker_labels_ready(SpeakerLabelEngineCell& engine_cell,
                          const std::function<std::expected<fs::path, std::string>()>& app_data_dir) {
    if (*engine_cell.lock()) return true;
    auto app_data = app_data_dir();
    return app_data && speaker_labels_installed(*app_data);
}

std::string speaker_label_status(SpeakerLabelEngineCell& engine_cell,
                                 const std::function<std::expected<fs::path, std::string>()>& app_data_dir) {
    if (*engine_cell.lock()) return "ready";
    if (speaker_labels_preparing.load()) return "downloading";
    auto app_data = app_data_dir();
    return app_data && speaker_labels_installed(*app_data) ? "ready" : "not_ready";
}

}  // namespace mt::services
