/*
 * Replaces the main engine in the background while the current one keeps working.
 * start_engine_upgrade claims the running flag and starts a thread; run_engine_upgrade checks the
 * plan and fetches the files, and load_and_switch checks the plan again under the switch lock,
 * loads, times the card if needed and swaps. A target that arrives meanwhile is parked in
 * pending_upgrade_target, which upgrade_engine_task takes up at its end. Errors travel as strings
 * whose opening words decide how they are reported.
 */
#include "services/engines/engine_upgrade.h"

#include "base/logging.h"
#include "services/engines/download_model_file.h"
#include "services/engines/engine_load.h"
#include "services/engines/whisper_backend_choice.h"
#include "base/text/unicode.h"

#include <cmath>
#include <exception>
#include <mutex>

#include <fmt/format.h>

namespace mt::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEngineUpgradeLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kUpgradeKind = "speech-engine-upgrade";
constexpr std::string_view kUpgradeLabel = "high accuracy engine";
constexpr std::chrono::minutes kOfflineRetry{15};

struct PlanCheck {
    std::string language;
    GpuSafety safety;
    std::vector<VulkanGpu> cards;
    EngineDescription status;
};

PlanCheck check_plan(const EngineHost& host, const fs::path& app_data) {
    PlanCheck check;
    check.language = host.values->selected_language.get();
    check.safety = check_gpu_engine_safety(app_data, check.language, host.safety_links);
    // The cards are not listed when the setting or an earlier failure already rules them out;
    // describe_engine_status decides those cases before it looks at the list.
    if (!check.safety.cpu_forced && !check.safety.whisper_gpu_off) check.cards = host.loaders.list_vulkan_gpus();
    check.status = describe_engine_status(check.safety, check.cards);
    return check;
}

// A processor target is wanted either as the final engine or as a stopgap while the card's speed
// check is pending. The model is looked up again for the current language, so a language change
// since the request makes the old target stale.
bool still_planned(const EngineHost& host, const PlanCheck& check, const UpgradeTarget& target) {
    const EngineDescription& status = check.status;
    if (target.is_turbo()) return status.target == EngineTarget::TurboGpu;
    const bool processor_wanted =
        (status.target == EngineTarget::TurboGpu && status.speed_check_pending) ||
        status.target == EngineTarget::ParakeetCpu;
    const ParakeetModel* model = host.loaders.parakeet_model_for_language(check.language);
    return processor_wanted && status.fallback == EngineTarget::ParakeetCpu && model != nullptr &&
           UpgradeTarget::parakeet_cpu(*model) == target;
}

std::string no_longer_planned(const PlanCheck& check) { return "no longer planned: " + check.status.line; }

bool already_running(const std::optional<fs::path>& model_path, const UpgradeTarget& target,
                     const EngineDescription& status) {
    if (!model_path) return false;
    const std::string name = model_path->filename().string();
    // The Parakeet model is known by its folder name, the Whisper one by its file name in any
    // letter case. While a speed check is pending the turbo model does not count as running, so
    // that the check still takes place.
    if (!target.is_turbo()) return name == target.parakeet->dir;
    return base::text::ascii_lower(name) == kTurboModelName && !status.speed_check_pending;
}

// Moves a base engine that runs on the card to the processor after the card failed its check.
void move_base_engine_to_processor(const EngineHost& host, const fs::path& app_data, const std::string& language) {
    const BackendStatus snapshot = windows_engine_state_snapshot();
    // Only a base model running on the card needs moving; anything else stays in place.
    if (!snapshot.uses_gpu || snapshot.model != "base") return;
    const auto model = reload_config_copy(*host.cells.engine_reload_config).model_path;
    if (!model) return;
    auto loaded = host.loaders.choose_whisper_backend(*model, whisper_runtime_dir(app_data));
    if (!loaded) return;
    // Language and prompt terms are set before the swap, so no take can meet an engine that is not
    // configured yet.
    loaded->engine->set_language(language);
    loaded->engine->set_prompt_terms(prompt_terms_from_database(host));
    swap_in_engine_when_idle(host, std::move(loaded->engine), *model).reset();
    record_engine_in_use(model->filename().string(), loaded->backend, loaded->device, loaded->driver);
    log::info(kEngineUpgradeLogTarget,
              "Speech engine: moved {} to the CPU after the failed speed check",
              model->filename().string());
}

// Times the loaded engine on the planned card and stores the verdict. On a pass the caller still
// owns a usable engine; on a failure loaded.engine has been released, the base engine is moved off
// the card where needed, and the reason comes back as the error.
std::expected<void, std::string> speed_check(const EngineHost& host, const PlanCheck& check, LoadedEngine& loaded,
                                             const fs::path& app_data) {
    if (!check.status.gpu) return std::unexpected(std::string(no_gpu_in_plan_reason()));
    const VulkanGpu& card = *check.status.gpu;
    const fs::path state_folder = windows_asr_runtime_dir(app_data);
    SpeedCheckRun first, second;
    while (true) {
        wait_until_not_recording(host);
        {
            // The engine cell stays locked for both runs: a take that starts meanwhile waits.
            auto engine_slot = host.cells.main_engine->lock();
            // A recording can begin between the wait above and taking the lock, so the flag is
            // read again once the lock is held.
            if (!host.cells.is_recording->get()) {
                // The guard is armed before the first run and cleared after the second, so a crash
                // of the program in between leaves it armed.
                arm_turbo_probe_guard(state_folder, "speed check");
                first = host.loaders.gpu_speed_check(*loaded.engine);
                second = host.loaders.gpu_speed_check(*loaded.engine);
                clear_turbo_probe_guard(state_folder);
                reset_turbo_strikes(state_folder);
                break;
            }
        }
        // The sleep comes after the lock's scope has ended, so the take that is recording can get
        // at the engine.
        host.tasks->sleep_for(kRecordingPoll);
    }
    // The faster run counts, so a slow first run does no harm: 3.1 and 1.2 seconds give 1.2. If
    // only one run has a time, that one is used, and if neither has, the verdict is made from an
    // empty value.
    std::optional<double> secs;
    if (first.decode_secs && second.decode_secs) {
        secs = std::isnan(*second.decode_secs) ? *first.decode_secs : std::min(*first.decode_secs, *second.decode_secs);
    } else {
        secs = first.decode_secs ? first.decode_secs : second.decode_secs;
    }
    const std::string key = gpu_device_key(card);
    const GpuSpeedRecord record = gpu_speed_verdict_text(key, secs, gpu_speed_limit_secs());
    const std::string first_text = first.outcome ? *first.outcome : std::string();
    log::info(kEngineUpgradeLogTarget, "Speech engine: GPU speed check on {}: {} (text {})", key,
              record.reason, debug_quoted(first_text));
    write_gpu_speed_record(state_folder, record);
    if (record.passed) {
        update_windows_engine_state([](BackendStatus& state) { state.gpu_too_slow = false; });
        return {};
    }
    // The rejected engine is released before the base model is loaded again, and whisper_cpu_only
    // is set before that load too.
    loaded.engine.reset();
    whisper_cpu_only() = true;
    move_base_engine_to_processor(host, app_data, check.language);
    update_windows_engine_state([&](BackendStatus& state) {
        state.turbo_eligible = false;
        state.gpu_too_slow = true;
        state.reason = fmt::format("graphics card was too slow on this PC ({})", record.reason);
    });
    // The processor engine is queued only when its files are missing. upgrade_engine_task picks
    // the target up once this failure has reached it.
    const ParakeetModel* model = host.loaders.parakeet_model_for_language(check.language);
    if (model != nullptr && !model_files_present(model->files, app_data / "models" / model->dir)) {
        host.values->pending_upgrade_target.set(UpgradeTarget::parakeet_cpu(*model));
    }
    return std::unexpected(record.reason);
}

// The steps from the switch lock on.
std::expected<void, std::string> load_and_switch(const EngineHost& host, const UpgradeTarget& target,
                                                 const fs::path& app_data, const fs::path& resources) {
    // Held until the function returns, so the plan, the load and the swap form one step for
    // everyone who takes this lock.
    std::lock_guard switch_lock(host.values->engine_switch_lock);
    const EngineReloadConfig config = reload_config_copy(*host.cells.engine_reload_config);
    // The download may have taken long, and settings, language or safety facts may have changed
    // since the first check, so the plan is made afresh.
    const PlanCheck check = check_plan(host, app_data);
    // Whisper is kept off the card while the setting forces it, while the card is untimed, and
    // after a failed check. This is set before the early returns below, so it is brought up to
    // date even when nothing is loaded.
    whisper_cpu_only() = check.safety.cpu_forced || check.status.speed_check_pending ||
                         engine_status_reason(check.safety, check.cards).has_value();
    if (!still_planned(host, check, target)) return std::unexpected(no_longer_planned(check));
    if (already_running(config.model_path, target, check.status)) return {};

    // Waits for the recording to end and also for the finished take to be worked through, since
    // the latter still needs the engine.
    while (true) {
        wait_until_not_recording(host);
        if (!host.cells.is_recording->get() && !host.cells.take_finishing->load()) break;
        host.tasks->sleep_for(kRecordingPoll);
    }
    update_windows_engine_state([](BackendStatus& state) { state.upgrade_state = "loading"; });
    EnginePlan plan;
    // An exception is turned into an error text here; if it left the thread's function, it would
    // end the program.
    try {
        plan = plan_engine(target.kind(), check.status.gpu, check.language, resources, app_data, host.loaders);
    } catch (const std::exception& failure) {
        return std::unexpected(fmt::format("Engine load task failed: {}", failure.what()));
    }
    if (auto* base = std::get_if<PlanBase>(&plan)) return std::unexpected(base->reason);
    if (std::holds_alternative<PlanNeedsFiles>(plan)) return std::unexpected(std::string("files missing after download"));
    // This refers into plan, so plan has to outlive every use of loaded below.
    LoadedEngine& loaded = std::get<PlanReady>(plan).loaded;
    loaded.engine->set_language(check.language);
    loaded.engine->set_prompt_terms(prompt_terms_from_database(host));
    if (target.is_turbo() && check.status.speed_check_pending) {
        auto checked = speed_check(host, check, loaded, app_data);
        // speed_check has already released the engine and updated the status, so the engine in use
        // is left as it is.
        if (!checked) return checked;
    }
    // The engine is moved out here; the lines below read only the descriptive fields of loaded.
    swap_in_engine_when_idle(host, std::move(loaded.engine), loaded.model_path).reset();
    record_engine_in_use(loaded.model_name, loaded.backend, loaded.device, loaded.driver);
    if (target.is_turbo()) reset_turbo_strikes(windows_asr_runtime_dir(app_data));
    record_engine_line(loaded.model_name, loaded.device_description, loaded.warmup_secs, check.status.line);
    mark_engine_used(host);
    host.audit_engine_init(config.edition.value_or("general"));
    log::info(kEngineUpgradeLogTarget, "Speech engine: switched to {}", loaded.label);
    return {};
}

// Matches the opening words of errors built elsewhere, such as those of no_longer_planned.
// Rewording one of those texts without changing this list would show the user a failure instead of
// a quiet cancel.
bool cancels_quietly(std::string_view error) {
    for (const std::string_view start : {"no longer planned", "graphics card too slow", "graphics card speed check failed",
                                         "Graphics card engine failed to load"}) {
        if (error.starts_with(start)) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> run_engine_upgrade(const EngineHost& host, const UpgradeTarget& target) {
    auto app_data = host.app_data_dir();
    if (!app_data) return std::unexpected("Failed to get app data dir: " + app_data.error());
    auto resources = host.resource_dir();
    if (!resources) return std::unexpected("Failed to get resource dir: " + resources.error());
    // Checking before the download saves fetching files for a target that is no longer wanted.
    const PlanCheck first = check_plan(host, *app_data);
    if (!still_planned(host, first, target)) return std::unexpected(no_longer_planned(first));
    log::info(kEngineUpgradeLogTarget, "Speech engine: preparing {} in the background",
              debug_text(target));

    std::expected<fs::path, std::string> downloaded;
    try {
        downloaded = host.loaders.download_upgrade_files_task(*app_data, std::string(kUpgradeLabel), target);
    } catch (const std::exception& failure) {
        return std::unexpected(fmt::format("Download task failed: {}", failure.what()));
    }
    if (!downloaded) {
        if (downloaded.error() == kNoInternet) {
            // Offline: said once while the program runs, then tried again quietly a while later;
            // the engine in use keeps serving.
            if (!host.values->told_offline.exchange(true)) {
                host.loaders.download_failed_status(
                    std::string(kUpgradeKind), std::string(kUpgradeLabel), true,
                    std::unexpected(fmt::format("{} It is tried again later; its files can also be placed by "
                                                "hand (Settings, Transcription).",
                                                kNoInternet)));
            }
            // The flag allows one waiting retry at a time, however many attempts fail offline in
            // those 15 minutes.
            if (!host.values->offline_retry_due.exchange(true)) {
                // Host and target are captured by value because the callback runs long after this
                // call has returned. The flag is cleared before the new start, so that attempt can
                // schedule the next retry if it is offline too.
                host.tasks->spawn_after(kOfflineRetry, [host, target] {
                    host.values->offline_retry_due = false;
                    start_engine_upgrade(host, target);
                });
            }
        } else {
            host.loaders.download_failed_status(std::string(kUpgradeKind), std::string(kUpgradeLabel), true,
                                                std::unexpected(downloaded.error()));
        }
        // The prefix tells upgrade_engine_task that the failure was dealt with here, so it is not
        // reported twice.
        return std::unexpected("download failed: " + downloaded.error());
    }
    // A download that worked ends the offline spell, so the next one is announced again.
    host.values->told_offline = false;
    return load_and_switch(host, target, *app_data, *resources);
}

void upgrade_engine_task(const EngineHost& host, const UpgradeTarget& target) {
    const auto outcome = run_engine_upgrade(host, target);
    if (outcome) {
        host.loaders.download_failed_status(std::string(kUpgradeKind), std::string(kUpgradeLabel), true, {});
    } else {
        const std::string& error = outcome.error();
        if (cancels_quietly(error)) {
            host.loaders.emit_upgrade_cancelled();
        } else if (!error.starts_with("download failed: ")) {
            host.loaders.download_failed_status(std::string(kUpgradeKind), std::string(kUpgradeLabel), true,
                                                std::unexpected(error));
        }
        log::warn(kEngineUpgradeLogTarget, "Speech engine: {} upgrade did not finish: {}",
                  debug_text(target), error);
        update_windows_engine_state([&](BackendStatus& state) {
            // A failure is shown only while the base model runs. With a better engine already in
            // place the state just goes back to idle.
            if (state.model == "base") {
                state.upgrade_state = "failed";
                state.upgrade_error = error;
            } else {
                state.upgrade_state = "idle";
            }
        });
    }
    // Cleared before the queued target is started; otherwise start_engine_upgrade would find the
    // flag set and merely park the target again.
    host.values->upgrade_running = false;
    const auto queued = host.values->pending_upgrade_target.take(std::nullopt);
    // A queued copy of the target that has just succeeded is dropped, while the same target after
    // a failure gets another try. A different one is started either way.
    if (!queued || (*queued == target && outcome)) return;
    start_engine_upgrade(host, *queued);
}

void start_engine_upgrade(const EngineHost& host, const UpgradeTarget& target) {
    // exchange tests and claims the flag in one step, so two callers cannot both start a thread.
    // The one that comes second leaves its target for the running upgrade to pick up.
    if (host.values->upgrade_running.exchange(true)) {
        host.values->pending_upgrade_target.set(target);
        return;
    }
    // The fields are reset before the thread starts, so its first progress reports cannot be
    // overwritten by this.
    update_windows_engine_state([&](BackendStatus& state) {
        state.upgrade_target = target.is_turbo() ? "gpu" : "cpu";
        state.upgrade_state = "downloading";
        state.upgrade_progress = 0;
        state.upgrade_downloaded_bytes = 0;
        state.upgrade_total_bytes.reset();
        state.upgrade_error.reset();
    });
    host.start_thread("engine-upgrade", [host, target] { upgrade_engine_task(host, target); });
}

}  // namespace mt::services
