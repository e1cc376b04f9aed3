#include "services/engines/engine_plan.h"

#include "base/logging.h"
#include "services/engines/engine_host.h"
#include "services/engines/engine_reload.h"
#include "services/engines/model_file_check.h"
#include "services/engines/state_files.h"
#include "services/engines/whisper_backend_choice.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEnginePlanLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kTurboOffFile = "turbo_gpu_disabled";

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool exists_at_all(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Whether `path` lies inside `folder`, compared component by component.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

EnginePlan plan_parakeet(std::string_view language, const fs::path& app_data_dir, const EngineLoaders& loaders,
                         std::chrono::steady_clock::time_point start) {
    const ParakeetModel* model = loaders.parakeet_model_for_language(language);
    if (model == nullptr) return PlanBase{fmt::format("no processor engine for language {}", language)};
    const fs::path folder = app_data_dir / "models" / model->dir;
    if (!model_files_present(model->files, folder)) return PlanNeedsFiles{UpgradeTarget::parakeet_cpu(*model)};

    auto created = loaders.create_parakeet_engine(folder);
    if (created) {
        LoadedEngine loaded{folder,
                            fmt::format("parakeet-tdt-0.6b-{}+cpu", model->id),
                            std::move(created->name),
                            "parakeet-cpu",
                            "cpu",
                            std::move(created->description),
                            std::move(created->engine),
                            seconds_since(start)};
        return PlanReady{std::move(loaded)};
    }
    // A file that is not the expected one is set aside (and logged) and fetched again; one whose
    // digest the program does not know cannot be told damaged.
    bool set_aside = false;
    for (const auto& file : model->files) {
        const fs::path path = folder / file.name;
        if (!metadata_readable(path) || file.sha256.empty()) continue;
        set_aside |= check_and_set_aside(path, file).state == ModelFileState::wrong_file;
    }
    if (set_aside) return PlanNeedsFiles{UpgradeTarget::parakeet_cpu(*model)};
    return PlanBase{created.error()};
}

}  // namespace

bool operator==(const UpgradeTarget& a, const UpgradeTarget& b) {
    if (a.is_turbo() || b.is_turbo()) return a.is_turbo() == b.is_turbo();
    const ParakeetModel& x = *a.parakeet;
    const ParakeetModel& y = *b.parakeet;
    if (x.id != y.id || x.dir != y.dir || x.hf_base != y.hf_base) return false;
    if (x.files.size() != y.files.size() || x.languages != y.languages) return false;
    for (std::size_t i = 0; i < x.files.size(); ++i) {
        const ModelFile& f = x.files[i];
        const ModelFile& g = y.files[i];
        if (f.size != g.size || f.name != g.name || f.sha256 != g.sha256) return false;
    }
    return true;
}

std::string debug_text(const ParakeetModel& model) {
    std::string files;
    for (const auto& file : model.files) {
        if (!files.empty()) files += ", ";
        files += fmt::format("ModelFile {{ name: {}, size: {}, sha256: {} }}", debug_quoted(file.name), file.size,
                             debug_quoted(file.sha256));
    }
    std::string languages;
    for (const auto& language : model.languages) {
        if (!languages.empty()) languages += ", ";
        languages += debug_quoted(language);
    }
    return fmt::format("ParakeetModel {{ id: {}, dir: {}, hf_base: {}, files: [{}], languages: [{}] }}",
                       debug_quoted(model.id), debug_quoted(model.dir), debug_quoted(model.hf_base), files, languages);
}

std::string debug_text(const UpgradeTarget& target) {
    if (target.is_turbo()) return "TurboGpu";
    return fmt::format("ParakeetCpu({})", debug_text(*target.parakeet));
}

std::string gpu_description(const VulkanGpu& card) {
    return fmt::format("{} ({} MB, {}{})", card.name, card.total_mb, card.integrated ? "integrated" : "discrete",
                       card.driver ? fmt::format(", driver {}", *card.driver) : std::string());
}

void clear_turbo_off_state(const fs::path& state_folder) {
    std::error_code error;
    fs::remove(state_folder / kTurboOffFile, error);
    clear_turbo_probe_guard(state_folder);
}

bool metadata_readable(const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);
    return !error;
}

bool regular_file_of_size(const fs::path& path, uint64_t size) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return false;
    const auto actual = fs::file_size(path, error);
    return !error && actual == size;
}

bool is_english_language(std::string_view language) {
    return language.size() == 2 && (language[0] | 0x20) == 'e' && (language[1] | 0x20) == 'n';
}

std::string base_model_name(std::string_view language) {
    return is_english_language(language) ? "ggml-base.en.bin" : "ggml-base.bin";
}

EnginePlan plan_engine(EnginePlanKind kind, const std::optional<VulkanGpu>& card, std::string_view language,
                       const fs::path& resource_dir, const fs::path& app_data_dir, const EngineLoaders& loaders) {
    const auto start = std::chrono::steady_clock::now();
    if (kind == EngineTarget::Base || (kind == EngineTarget::TurboGpu && !card)) {
        return PlanBase{"the plan is the base engine"};
    }
    if (kind == EngineTarget::ParakeetCpu) return plan_parakeet(language, app_data_dir, loaders, start);

    const fs::path candidates[] = {resource_dir / "models" / kTurboModelName,
                                   app_data_dir / "models" / kTurboModelName};
    const fs::path* model = nullptr;
    for (const auto& candidate : candidates) {
        if (regular_file_of_size(candidate, kTurboModelSize)) {
            model = &candidate;
            break;
        }
    }
    if (model == nullptr) {
        if (exists_at_all(candidates[1])) {
            log::warn(kEnginePlanLogTarget,
                      "Speech engine: {} has the wrong size; downloading it again",
                      candidates[1].string());
            std::error_code error;
            fs::remove(candidates[1], error);
        }
        return PlanNeedsFiles{UpgradeTarget::turbo_gpu()};
    }

    const fs::path state_folder = windows_asr_runtime_dir(app_data_dir);
    auto loaded = load_turbo_whisper(*model, *card, state_folder, loaders);
    if (loaded) {
        LoadedEngine ready{*model,
                           fmt::format("whisper-{}+{}", kTurboModelStem, loaded->backend),
                           std::string(kTurboModelName),
                           loaded->backend,
                           loaded->device,
                           gpu_description(*card),
                           std::move(loaded->engine),
                           seconds_since(start),
                           loaded->driver};
        return PlanReady{std::move(ready)};
    }
    // Without a known digest the file cannot be told damaged, and it stays.
    const ModelFile expected{std::string(kTurboModelName), 0, loaders.catalogue_sha256(kTurboModelName)};
    if (!expected.sha256.empty() && lies_inside(*model, app_data_dir) &&
        check_and_set_aside(*model, expected).state == ModelFileState::wrong_file) {
        clear_turbo_off_state(state_folder);
        return PlanNeedsFiles{UpgradeTarget::turbo_gpu()};
    }
    return PlanBase{loaded.error()};
}

}  // namespace mt::services
