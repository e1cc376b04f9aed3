/*
 * Gathers what hands-free listening needs to start: the links to takes, the audio capture, the
 * wake model's file checks and download, the decoder loader and a way to run the worker. Loading
 * and downloading the model are left to callbacks, which do the work when they are called. Several
 * callbacks reach the program through the handle and its take links, so both must outlive the
 * returned record.
 */
#include "app/wiring/wake_listener_wiring.h"

#include "app/runtime/app_handle.h"
#include "app/wiring/engine_wiring.h"
#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/take_wiring.h"
#include "services/engines/download_model_file.h"
#include "services/engines/model_catalog.h"
#include "services/engines/model_files.h"
#include "services/takes/recording_hotkey.h"
#include "services/takes/take_pause.h"
#include "services/wake_listener/whisper_wake_decoder.h"

#include <future>
#include <system_error>

namespace mt::app {
namespace {

namespace wake = services::wake_listener;

// The listener's spoken commands run through the program's one set of take links.
wake::WakeTakeLinks take_links(app::AppHandle& app) {
    const auto& state = app.state;
    // Captured by reference in the callbacks below, which works because the handle owns the links;
    // the flags are taken from the state directly.
    const services::takes::TakeLinks& takes = app::running_take_links(app);
    return {
        .is_recording = [cell = state->is_recording] { return cell->get(); },
        .take_finishing = state->take_finishing,
        .take_paused = state->take_paused,
        .sleep_phrase_stop = state->sleep_phrase_stop,
        .screen_locked_during_take = state->screen_locked_during_take,
        .take_counter = state->take_counter,
        .unsilenced_pause_count = state->unsilenced_pause_count,
        .handle_recording_hotkey =
            [&takes](std::optional<bool> expected) { services::takes::handle_recording_hotkey(takes, expected); },
        .pause_take = [&takes](std::chrono::steady_clock::time_point voice_start)
            -> std::expected<void, std::string> { return services::takes::pause_take(takes, voice_start); },
        .resume_take = [&takes]() -> std::expected<void, std::string> { return services::takes::resume_take(takes); },
        .is_screen_locked = [&takes] { return takes.desktop.is_screen_locked(); },
    };
}

// The model table's entry for the listener's file, with engine management's check and download.
wake::WakeModelFiles model_files(app::AppHandle& app) {
    wake::WakeModelFiles files;
    // Without an entry in the catalogue the size and hash keep their defaults. This comes before
    // the download callback, which copies the size when it is made.
    if (const auto entry = services::whisper_catalog_entry(wake::kWakeModelName)) {
        files.size = entry->size;
        files.sha256 = entry->sha256;
    }
    files.verify = [](const std::filesystem::path& path, std::uint64_t min_size,
                      const std::optional<std::string>& sha256) {
        return services::verify_model_file(path, min_size, sha256);
    };
    files.download = [downloads = app::program_download_services(app),
                      size = files.size](const std::filesystem::path& destination) {
        return services::whisper_model_catalog(std::string(wake::kWakeModelName), destination,
                                               *downloads, std::nullopt, size);
    };
    return files;
}

std::expected<std::unique_ptr<wake::WakeDecoder>, std::string> load_decoder(const std::string& path) {
    auto library = platform::whisper_library();
    // The library must load first, since the decoder is built from its function table; its error
    // is passed on unchanged.
    if (!library) return std::unexpected(library.error());
    return wake::load_whisper_wake_decoder((*library)->functions, path);
}

}  // namespace

wake::WakeStartLinks wake_start_links(app::AppHandle& app) {
    std::shared_ptr<base::TaskScheduler> tasks =
        app::make_runtime_scheduler(*app.runtime, *app.platform.clock);
    return {
        .listener = {tasks, app.platform.audio_capture.get(), app.platform.clock.get(),
                     wake::webrtc_wake_seams(), take_links(app)},
        .app_data_dir = [&app] { return app.app_data_dir(); },
        .model = model_files(app),
        .load_decoder = load_decoder,
        .refresh_tray_menu = [&takes = app::running_take_links(app)] { takes.desktop.refresh_tray_menu(); },
        .run_blocking =
            [&app](std::function<std::expected<void, std::string>()> worker)
            -> std::expected<std::expected<void, std::string>, std::string> {
            std::promise<std::expected<void, std::string>> done;
            auto answer = done.get_future();
            // `worker` can be captured by reference because this call waits for the answer below.
            // The promise moves into the job, so if the job is discarded without running, the wait
            // ends with a broken-promise error instead of lasting forever.
            app.runtime->spawn_blocking([&worker, done = std::move(done)]() mutable {
                try {
                    done.set_value(worker());
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            });
            try {
                return answer.get();
            } catch (const std::exception& failure) {
                // The outer error means that the worker threw or did not run; a failure the worker
                // returned itself arrives as the inner result.
                return std::unexpected(std::string(failure.what()));
            }
        },
    };
}

}  // namespace mt::app
