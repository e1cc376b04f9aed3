#include "engine_host_fixture.h"

#include <fstream>

#include <fmt/format.h>

#include "services/engines/model_files.h"
#include "services/engines/whisper_backend_choice.h"

namespace mt::test {

namespace fs = std::filesystem;
using namespace services;

void SteppingScheduler::run_tasks() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
}

VulkanGpu big_card() { return {0, "Fake GPU", 8192, 8000, false, std::nullopt}; }

EngineHostFixture::EngineHostFixture()
    : scheduler(std::make_shared<SteppingScheduler>(clock)), values(std::make_unique<EngineProcessValues>()) {
    update_windows_engine_state([](BackendStatus& state) { state = BackendStatus{}; });
    whisper_cpu_only() = false;
    fs::create_directories(app_data());
    fs::create_directories(resources());
    parakeet_rows = {
        {"v2", "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", "https://hf.invalid/v2", {}, {"en"}},
        {"v3", "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", "https://hf.invalid/v3", {}, {"fr"}},
    };
    for (auto& row : parakeet_rows) {
        row.files = {{"tokens.txt", 5, ""}, {"encoder.int8.onnx", 7, ""}};
    }

    host.cells = {std::make_shared<EngineSlot>(),
                  std::make_shared<base::Guarded<std::shared_ptr<Database>>>(),
                  std::make_shared<base::Guarded<bool>>(false),
                  std::make_shared<std::atomic<uint64_t>>(0),
                  std::make_shared<ReloadConfigSlot>(),
                  std::make_shared<std::mutex>(),
                  std::make_shared<std::atomic<bool>>(false),
                  std::make_shared<std::atomic<bool>>(false)};
    host.values = values.get();
    host.tasks = scheduler;
    host.app_data_dir = [this]() -> std::expected<fs::path, std::string> { return app_data(); };
    host.resource_dir = [this]() -> std::expected<fs::path, std::string> { return resources(); };
    host.unix_now = [this] { return now_secs.load(); };
    host.audit_engine_init = [this](const std::string& edition) { record("audit " + edition); };
    host.start_thread = [this](std::string_view name, std::function<void()> body) {
        record("thread " + std::string(name));
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(body));
    };

    EngineLoaders& l = host.loaders;
    l.choose_whisper_backend = [this](const fs::path& model, const fs::path&)
        -> std::expected<LoadedWhisper, std::string> {
        std::error_code error;
        if (!fs::exists(model, error)) return std::unexpected("Failed to load model: Model file not found: " + model.string());
        if (broken_models.contains(model.filename().string())) return std::unexpected(std::string("Failed to load model: bad file"));
        whisper_loads_ += 1;
        record("whisper " + model.filename().string());
        return LoadedWhisper{std::make_unique<FakeEngine>(model.filename().string()), "whisper-cpu-legacy", "cpu"};
    };
    l.load_whisper = [this](const fs::path& model, const WhisperLoadOptions& options)
        -> std::expected<std::unique_ptr<SpeechEngine>, EngineError> {
        record("card load " + options.device_label);
        if (card_load_fails) return std::unexpected(EngineError::model_load("device lost"));
        whisper_loads_ += 1;
        return std::unique_ptr<SpeechEngine>(std::make_unique<FakeEngine>(model.filename().string()));
    };
    l.parakeet_model_for_language = [this](std::string_view language) -> const ParakeetModel* {
        for (const auto& row : parakeet_rows) {
            if (row.languages.front() == language) return &row;
        }
        return nullptr;
    };
    l.create_parakeet_engine = [this](const fs::path& folder) -> std::expected<ParakeetLoad, std::string> {
        record("parakeet " + folder.filename().string());
        if (parakeet_creation_fails) return std::unexpected(std::string("Failed to load the processor engine: no"));
        const std::string id = folder.filename().string().find("v3") != std::string::npos ? "v3" : "v2";
        return ParakeetLoad{"parakeet-" + id, std::make_unique<FakeEngine>("parakeet-" + id), "CPU (4 threads)"};
    };
    l.catalogue_sha256 = [this](std::string_view name) {
        auto found = catalogue.find(std::string(name));
        return found == catalogue.end() ? std::string() : found->second;
    };
    l.download_speech_engine_task = [this](const std::string& name, const fs::path& destination,
                                           bool background) -> std::expected<void, std::string> {
        record(fmt::format("download {} background={}", name, background));
        if (!network) return std::unexpected(std::string(kNoNetwork));
        make_file(destination, 2'000'000, "fresh");
        return {};
    };
    l.download_base_model_task = [this](const std::string& language) { record("backup " + language); };
    l.download_upgrade_files_task = [this](const fs::path&, const std::string& label, const UpgradeTarget& target)
        -> std::expected<fs::path, std::string> {
        record(fmt::format("upgrade download {} ({})", target.is_turbo() ? "gpu" : target.parakeet->id, label));
        return upgrade_download;
    };
    l.download_failed_status = [this](const std::string& kind, const std::string&, bool background,
                                      const std::expected<void, std::string>& outcome) {
        record(fmt::format("final {} background={} {}", kind, background, outcome ? "done" : "failed"));
    };
    l.report_download_status = [this](float progress, const std::string& status) {
        record(fmt::format("report {} {}", progress, status));
    };
    l.emit_upgrade_cancelled = [this] { record("cancelled"); };
    l.list_vulkan_gpus = [this] { return cards; };
    l.gpu_speed_check = [this](SpeechEngine&) {
        std::lock_guard lock(mutex_);
        SpeedCheckRun run = speed_runs.empty() ? SpeedCheckRun{std::nullopt, std::unexpected(std::string("none"))}
                                               : std::move(speed_runs.front());
        if (!speed_runs.empty()) speed_runs.erase(speed_runs.begin());
        return run;
    };
    l.load_prompt_terms = [](Database&) -> std::expected<std::string, std::string> { return std::string("TERMS"); };
    l.fixed_prompt = [] { return std::string("FIXED"); };

    host.safety_links = {[](uint32_t) { return false; },
                         [this](std::string_view language) {
                             return host.loaders.parakeet_model_for_language(language) != nullptr;
                         }};
}

EngineHostFixture::~EngineHostFixture() {
    join_threads();
    whisper_cpu_only() = false;
}

void EngineHostFixture::join_threads() {
    while (true) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) return;
        for (auto& thread : threads) thread.join();
    }
}

fs::path EngineHostFixture::state_folder() const { return windows_asr_runtime_dir(app_data()); }

void EngineHostFixture::make_file(const fs::path& path, uint64_t size, std::string_view content) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    fs::resize_file(path, size);
}

void EngineHostFixture::make_turbo_model(const fs::path& folder) {
    make_file(folder / std::string(kTurboModelName), kTurboModelSize);
}

void EngineHostFixture::make_parakeet_folder(const ParakeetModel& model) {
    for (const auto& file : model.files) make_file(app_models() / model.dir / file.name, file.size);
}

void EngineHostFixture::record_passed_speed_check() {
    write_gpu_speed_record(state_folder(), {gpu_device_key(big_card()), 1.0, 3.0, true, "test clip decoded in 1.00 s"});
}

void EngineHostFixture::capture_config(const fs::path& model, std::optional<std::string> language) {
    change_reload_config(*host.cells.engine_reload_config, [&](EngineReloadConfig& config) {
        config.model_path = model;
        config.language = std::move(language);
    });
}

std::string EngineHostFixture::engine_model() const {
    auto engine = host.cells.main_engine->get();
    return engine ? engine->model_name() : std::string("(none)");
}

void EngineHostFixture::record(std::string line) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
}

std::vector<std::string> EngineHostFixture::event_log() const {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace mt::test
