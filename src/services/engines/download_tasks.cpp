/*
 * Runs the download tasks for the speech engines and the speaker labels, each blocking its thread
 * until the files are in place or an error text is returned. A task first installs a progress
 * context, then picks the files and mirrors and hands them to the downloader, whose reports pick
 * up that context. The two high-accuracy downloads also mirror their progress into the engine's
 * status. Only the backup task sends its own final event; the others return the outcome to their
 * caller.
 */
#include "services/engines/download_tasks.h"

#include "base/logging.h"
#include "services/engines/download_model_file.h"
#include "services/engines/download_progress.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_file_check.h"
#include "services/engines/model_files.h"

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDownloadTasksLogTarget = "marrowtindle_lib::commands::transcription";
constexpr uint64_t kParakeetMinimumSize = 1000;

// Installs the task's context on this thread for the life of the value.
class ContextScope {
  public:
    // The byte total stays 0, so each file reports its own progress, even when a task fetches
    // several.
    ContextScope(std::string kind, std::string label, bool background) {
        set_download_progress_context(DownloadContext{std::move(kind), std::move(label), background});
    }
    // Clears the context instead of restoring an earlier one, so these scopes must not be nested
    // on one thread. The same holds for MirrorScope and its flag.
    ~ContextScope() { set_download_progress_context(std::nullopt); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

// Reports of the wrapped download also show in the high-accuracy engine's status.
class MirrorScope {
  public:
    MirrorScope() { set_mirror_engine_state(true); }
    ~MirrorScope() { set_mirror_engine_state(false); }
    MirrorScope(const MirrorScope&) = delete;
    MirrorScope& operator=(const MirrorScope&) = delete;
};

// Fetches only the files that fail their check, so a run after a failure keeps those already
// complete. The first failed file ends the run; on success the result is the model's folder.
std::expected<fs::path, std::string> download_parakeet_files(const fs::path& models, const ParakeetModel& model,
                                                             const DownloadServices& services) {
    const auto folder = models / model.dir;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("Failed to create {}: {}", folder.string(), error.message()));
    for (const auto& file : model.files) {
        const auto path = folder / file.name;
        // A wrong file is set aside; anything else in its place (a folder) goes.
        if (check_and_set_aside(path, file).state == ModelFileState::ready) continue;
        // symlink_status does not follow links, so a link with a missing target is found too, and
        // remove_all takes away the link and not what it points to.
        if (fs::exists(fs::symlink_status(path, error))) fs::remove_all(path, error);
        MirrorScope mirror;
        // The minimum is lowered for small files: one of 300 bytes gets a minimum of 300, since
        // 1000 would be more than its full size.
        auto fetched = download_model_file(file.name, path, services, parakeet_mirrors(model, file),
                                           std::min(file.size, kParakeetMinimumSize), file.sha256);
        if (!fetched) return std::unexpected(fetched.error());
    }
    // Looks at the whole set once more, because the loop judged each file on its own.
    if (!model_files_present(model.files, folder)) {
        return std::unexpected(std::string("The processor engine download did not finish"));
    }
    return folder;
}

std::expected<fs::path, std::string> download_large_whisper(const fs::path& models, const DownloadServices& services) {
    const auto path = models / kLargeWhisperFile;
    const auto entry = whisper_catalog_entry(kLargeWhisperFile);
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // An existing file is kept on its size alone, without computing a digest. A link is not a
    // regular file here, so it is replaced even if its target has the right size; without a
    // catalogue entry the file is fetched again.
    if (fs::is_regular_file(status) && entry && fs::file_size(path, error) == entry->size && !error) return path;
    if (fs::exists(status)) fs::remove_all(path, error);
    MirrorScope mirror;
    auto fetched = whisper_model_catalog(std::string(kLargeWhisperFile), path, services, std::nullopt,
                                         kWhisperMinimumSize);
    if (!fetched) return std::unexpected(fetched.error());
    return path;
}

}  // namespace

// One flag for the whole process, created on first use. download_base_model_task clears it on
// every way out.
std::atomic<bool>& backup_download_running() {
    static std::atomic<bool> running{false};
    return running;
}

std::string_view base_model_file_for_language(std::string_view language) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "EN" and "En" match as
    // well. The length must be exactly two: "en-US" gets the general model.
    const bool english = language.size() == 2 && (language[0] | 0x20) == 'e' && (language[1] | 0x20) == 'n';
    return english ? "ggml-base.en.bin" : "ggml-base.bin";
}

std::expected<void, std::string> download_speech_engine_task(const std::string& file_name,
                                                             const fs::path& destination,
                                                             const DownloadServices& services, bool background) {
    ContextScope context("speech-engine", "speech engine", background);
    return whisper_model_catalog(file_name, destination, services, std::nullopt, kWhisperMinimumSize);
}

void download_base_model_task(const DownloadServices& services, const AppDataFolder& app_data_dir,
                              const std::string& language) {
    // Declared before anything else so that the flag is cleared last, after the final event and
    // the log lines, and also on the early returns or an exception.
    struct ClearFlag {
        ~ClearFlag() { backup_download_running().store(false); }
    } clear_flag;
    if (!app_data_dir) return;
    const std::string name(base_model_file_for_language(language));
    const auto models = *app_data_dir / "models";
    // Started at every start of a high-accuracy engine: a backup already in place that passes
    // its checks is kept, rather than fetched again each time.
    const auto entry = whisper_catalog_entry(name);
    // Without a catalogue entry there is no digest to compare, and the minimum size is passed
    // alone.
    if (verify_model_file(models / name, kWhisperMinimumSize,
                          entry ? std::optional<std::string>(entry->sha256) : std::nullopt)) {
        log::info(kDownloadTasksLogTarget, "Speech engine: fallback model {} is already in place",
                  name);
        return;
    }
    std::error_code ignored;
    fs::create_directories(models, ignored);
    std::expected<void, std::string> result;
    {
        // The block ends the context before the final event, which is given the kind and label
        // again. Keep both pairs the same, or the final event will not match the progress events
        // before it.
        ContextScope context("speech-engine-backup", "backup speech engine", true);
        result = whisper_model_catalog(name, models / name, services, std::nullopt, kWhisperMinimumSize);
    }
    // Offline, the backup is only logged: the engine in use serves, and the next start tries again.
    if (result || result.error() != kNoInternet) {
        // Success and other failures are both announced. The comparison is with the exact offline
        // text, so one with words added after it would be announced too.
        download_failed_status(services.emit, "speech-engine-backup", "backup speech engine", true, result);
    }
    if (result) {
        log::info(kDownloadTasksLogTarget, "Speech engine: cached fallback model {}", name);
    } else {
        log::warn(kDownloadTasksLogTarget, "Speech engine: could not cache fallback model {}: {}",
                  name, result.error());
    }
}

// Passes the model's full size as the minimum, along with its digest. The step tells the listener
// which part of a larger download this is.
std::expected<void, std::string> download_speaker_label_model_task(const SpeakerLabelModel& model,
                                                                   const fs::path& destination,
                                                                   const DownloadServices& services,
                                                                   DownloadStep step) {
    ContextScope context("speaker-labels", "speaker labels", true);
    return download_model_file(
        fmt::format("{}/{}", kSpeakerLabelDownloadFolder, model.installed_name), destination,
        services, speaker_label_model_mirrors(model), model.file.size, model.file.sha256, step);
}

std::expected<fs::path, std::string> download_upgrade_files_task(const fs::path& app_data_dir,
                                                                 const std::string& label,
                                                                 const ParakeetModel* parakeet,
                                                                 const DownloadServices& services) {
    ContextScope context("speech-engine-upgrade", label, true);
    const auto models = app_data_dir / "models";
    std::error_code error;
    fs::create_directories(models, error);
    if (error) return std::unexpected(fmt::format("Failed to create models dir: {}", error.message()));
    // The path returned depends on the choice: the model's folder for Parakeet, the model file
    // itself for Whisper, which a null pointer selects.
    return parakeet ? download_parakeet_files(models, *parakeet, services) : download_large_whisper(models, services);
}

}  // namespace mt::services
