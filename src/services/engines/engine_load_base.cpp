// The base model fallback: the small Whisper model every computer can run.
#include "base/logging.h"
#include "services/engines/engine_load.h"
#include "services/engines/engine_reload.h"
#include "services/engines/model_file_check.h"
#include "services/engines/whisper_backend_choice.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEngineLoadBaseLogTarget = "marrowtindle_lib::commands::transcription";

std::vector<std::string> candidates_for(const std::string& language, bool strict) {
    const bool english = is_english_language(language);
    if (strict) return {base_model_name(language)};
    return {std::string(kTurboModelName), "ggml-large-v3-turbo-q5_0.bin",
            english ? "ggml-medium.en.bin" : "ggml-medium.bin", base_model_name(language)};
}

// A held cell holds an engine in use: the download is then background work.
bool engine_present(const EngineHost& host) {
    auto held = host.cells.main_engine->try_lock_for(kEngineCellWait, *host.tasks);
    return !held || **held;
}

// The download task with its final event; a task that ended without a result is its own text.
// After a wrong file was set aside, a download that fails tells that rather than the connection.
std::expected<void, std::string> download(const EngineHost& host, const std::string& name, const fs::path& target,
                                          const std::optional<std::string>& set_aside = std::nullopt) {
    const bool background = engine_present(host);
    std::expected<void, std::string> result;
    try {
        result = host.loaders.download_speech_engine_task(name, target, background);
    } catch (const std::exception& failure) {
        return std::unexpected(fmt::format("Download task failed: {}", failure.what()));
    }
    if (!result && set_aside) result = std::unexpected(*set_aside);
    host.loaders.download_failed_status("speech-engine", "speech engine", background, result);
    return result;
}

// A file in the data folder (where a download or the user puts it) is checked against the
// catalogue before it loads; one that is not the expected file is set aside. Answers the text
// that tells so, or none when the file may load.
std::optional<std::string> wrong_file_set_aside(const EngineHost& host, const fs::path& path,
                                                const std::string& name, const fs::path& app_models) {
    if (path.parent_path() != app_models) return std::nullopt;
    const ModelFile expected{name, 0, host.loaders.catalogue_sha256(name)};
    if (expected.sha256.empty()) return std::nullopt;
    int shown_percent = -1;
    const auto check = check_model_file(path, expected, [&](uint64_t read, uint64_t total) {
        const int percent = total == 0 ? 100 : static_cast<int>(read * 100 / total);
        if (percent == shown_percent) return;
        shown_percent = percent;
        host.loaders.report_download_status(-1, fmt::format("Checking the speech model file... {}%", percent));
    });
    if (check.state != ModelFileState::wrong_file) return std::nullopt;
    return set_aside_wrong_file(path, expected, check);
}

std::expected<LoadedMainEngine, std::string> load_model(const EngineHost& host, const fs::path& path,
                                                        const std::string& name, const fs::path& app_data,
                                                        const std::string& language) {
    if (const auto set_aside = wrong_file_set_aside(host, path, name, app_data / "models")) {
        auto fetched = download(host, name, path, set_aside);
        if (!fetched) return std::unexpected(fetched.error());
    }
    log::info(kEngineLoadBaseLogTarget, "Loading Whisper model from {} (selected={})",
              path.string(), name);
    host.loaders.report_download_status(-1, "Loading speech engine...");
    auto loaded = host.loaders.choose_whisper_backend(path, whisper_runtime_dir(app_data));
    if (!loaded) return std::unexpected("Failed to load the speech engine: " + loaded.error());
    log::info(kEngineLoadBaseLogTarget, "Initialized Whisper backend: {} [{}]", loaded->device,
              loaded->backend);
    record_engine_in_use(name, loaded->backend, loaded->device, loaded->driver);
    std::string prompt = prompt_terms_from_database(host).value_or("");
    if (prompt.empty()) prompt = host.loaders.fixed_prompt();
    loaded->engine->set_language(language);
    loaded->engine->set_prompt_terms(std::move(prompt));
    std::string stem = name.ends_with(".bin") ? name.substr(0, name.size() - 4) : name;
    return LoadedMainEngine{path.string(), std::move(loaded->engine),
                            fmt::format("whisper-{}+{}", stem, loaded->backend)};
}

}  // namespace

std::expected<LoadedMainEngine, std::string> ensure_base_model(const EngineHost& host, const std::string& edition,
                                                               const std::string& language, bool strict,
                                                               bool large_model_can_run) {
    const std::vector<std::string> candidates = candidates_for(language, strict);
    const std::string& preferred = candidates.front();
    if (strict) {
        log::warn(kEngineLoadBaseLogTarget,
                  "{} engine: using base model {} (the engine every computer starts on)",
                  edition, preferred);
    }
    auto resources = host.resource_dir();
    if (!resources) return std::unexpected("Failed to get resource dir: " + resources.error());
    auto app_data = host.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    const fs::path app_models = *app_data / "models";

    std::optional<std::pair<fs::path, std::string>> cached;
    for (const auto& candidate : candidates) {
        for (const fs::path& folder : {*resources / "models", app_models}) {
            if (metadata_readable(folder / candidate)) {
                cached.emplace(folder / candidate, candidate);
                break;
            }
        }
        if (cached) break;
    }
    if (cached && cached->second == preferred) return load_model(host, cached->first, preferred, *app_data, language);
    if (!strict && !large_model_can_run) {
        if (cached) return load_model(host, cached->first, cached->second, *app_data, language);
        return std::unexpected(std::string(kNoCachedWhisperModel));
    }

    std::error_code error;
    fs::create_directories(app_models, error);
    if (error) return std::unexpected("Failed to create models dir: " + error.message());
    const fs::path target = app_models / preferred;
    if (cached && metadata_readable(target)) return load_model(host, target, preferred, *app_data, language);

    auto fetched = download(host, preferred, target);
    if (!fetched && fetched.error().starts_with("Download task failed: ")) return std::unexpected(fetched.error());
    if (!fetched && cached) {
        log::warn(kEngineLoadBaseLogTarget,
                  "Preferred Whisper model {} unavailable, falling back to cached {}: {}",
                  preferred, cached->second, fetched.error());
        return load_model(host, cached->first, cached->second, *app_data, language);
    }
    if (!fetched) return std::unexpected(fetched.error());
    return load_model(host, target, preferred, *app_data, language);
}

}  // namespace mt::services
