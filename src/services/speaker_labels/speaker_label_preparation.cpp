#include "services/speaker_labels/speaker_label_preparation.h"

#include "base/logging.h"
#include "services/engines/download_progress.h"
#include "services/engines/download_tasks.h"
#include "services/speaker_labels/pyannote_diarization_engine.h"
#include "base/text/unicode.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace mt::services {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "marrowtindle_lib::commands::transcription";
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

// The archive in the download folder, fetched anew unless an old one that could not be deleted
// is big enough.
std::expected<fs::path, std::string> obtain_archive(const SpeakerLabelPreparation& p) {
    auto app_data = p.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path folder = *app_data / "models" / "pyannote-sidecar";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected("Failed to create Pyannote download directory: " + error.message());
    const fs::path archive = folder / kSpeakerLabelArchiveName;
    if (present(archive)) {
        log::info(kTarget, "Refreshing Windows speaker labeling archive for sidecar revision {}",
                  kSpeakerLabelPackageRevision);
        if (!fs::remove(archive, error) && error) {
            log::warn(kTarget, "Could not remove stale Windows speaker labeling archive {}: {}", archive.string(),
                      error.message());
        }
    }
    if (present(archive)) {
        const auto size = fs::file_size(archive, error);
        if (!error && size >= p.archive.minimum_size) return archive;
        if (!fs::remove(archive, error) && error) {
            log::warn(kTarget, "Could not remove incomplete Pyannote sidecar archive {}: {}", archive.string(),
                      error.message());
        }
    }
    report(p, -1.0f, "Downloading speaker labeling package...", DownloadStep{1, 1});
    speaker_label_download_started.store(true);
    auto downloaded = download_speaker_labels_task(archive, p.downloads, p.archive.address, p.archive.minimum_size);
    if (!downloaded) return std::unexpected("Pyannote sidecar download failed: " + downloaded.error());
    return archive;
}

std::expected<void, std::string> install(const SpeakerLabelPreparation& p, const fs::path& archive,
                                         const fs::path& package_dir) {
    std::error_code error;
    const auto size = fs::file_size(archive, error);
    if (!error && size > 0) {
        report(p, 1.0f, "Installing speaker labeling package...", std::nullopt, size, size);
    } else {
        report(p, 1.0f, "Installing speaker labeling package...");
    }
    auto installed = install_sidecar_archive(archive, package_dir, p.archive.sha256, true, p.tools);
    if (!installed) {
        if (!fs::remove(archive, error) && error) {
            log::warn(kTarget, "Could not remove failed Pyannote sidecar archive {}: {}", archive.string(),
                      error.message());
        }
    }
    return installed;
}

// The engine from the first current package: this edition's, another edition's, or a new one.
std::expected<std::shared_ptr<SpeechEngine>, std::string> engine_from_a_package(const SpeakerLabelPreparation& p,
                                                                              const std::string& device) {
    auto app_data = p.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path own = speaker_label_package_dir(*app_data);
    if (speaker_label_package_is_current(own)) {
        return create_diarization_engine(speaker_label_package_files(own), p, device);
    }
    for (const fs::path& other : other_edition_package_dirs(*app_data)) {
        if (!speaker_label_package_is_current(other)) continue;
        log::info(kTarget, "Reusing Pyannote speaker labeling sidecar from {}", other.string());
        return create_diarization_engine(speaker_label_package_files(other), p, device);
    }
    if (p.archive.sha256.empty()) {
        log::warn(kTarget, "No speaker-label package is configured for this build");
        return std::unexpected(std::string("No speaker-label package is configured for this build"));
    }
    auto archive = obtain_archive(p);
    if (!archive) return std::unexpected(archive.error());
    if (auto installed = install(p, *archive, own); !installed) return std::unexpected(installed.error());
    return create_diarization_engine(speaker_label_package_files(own), p, device);
}

std::string user_message(const std::string& error) {
    log::warn(kTarget, "Pyannote sidecar archive could not be prepared: {}", error);
    const bool download = base::text::ascii_lower(error).find("download") != std::string::npos;
    return std::string(download ? kSpeakerLabelsNotDownloaded : kSpeakerLabelsNotSetUpAfterAll);
}

std::expected<void, std::string> prepare_holding_lock(const SpeakerLabelPreparation& p) {
    if (*p.engine_cell->lock()) {
        report(p, 1.0f, "Speaker labels ready");
        return {};
    }
    log::info(kTarget, "Initializing diarization engine (first use)");
    report(p, -1.0f, "Preparing speaker labels...");
    log::info(kTarget, "Pyannote sidecar not found");
    auto engine = engine_from_a_package(p, diarization_device());
    if (!engine) return std::unexpected(user_message(engine.error()));
    std::shared_ptr<SpeechEngine> replaced;
    {
        auto cell = p.engine_cell->lock();
        replaced = std::exchange(*cell, std::move(*engine));
    }
    replaced.reset();  // stops its worker outside the cell's lock
    log::info(kTarget, "Diarization engine initialized successfully with downloaded Pyannote sidecar");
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
        return std::unexpected("Pyannote Python runtime not found at " + files.segmentation_model.string());
    }
    if (!present(files.embedding_model)) {
        return std::unexpected("Pyannote runner script not found at " + files.embedding_model.string());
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
