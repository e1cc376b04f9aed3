/*
 * Connects calls made with an application handle to the running desktop, the streaming engine, the
 * speaker labels and the database. The window calls look up the running desktop first and cope
 * with there being none. The warm-up hands its loading to a detached thread behind a shared flag,
 * while the preparation and database calls return their error text to the caller.
 */
#include "app/desktop/call_points.h"

#include "app/desktop/desktop.h"
#include "app/desktop/desktop_neighbours.h"
#include "app/wiring/engine_wiring.h"
#include "app/wiring/speaker_label_wiring.h"
#include "platform/posix/thread_start.h"
#include "services/engines/model_catalog.h"
#include "services/engines/streaming_engine.h"

#include <system_error>
#include "app/desktop/main_window.h"
#include "app/desktop/window_state/saving.h"
#include "services/database/database.h"

namespace mt::app {

void save_main_window_state(AppHandle&) {
    if (Desktop* desktop = running_desktop()) window_state::save_main_window_state(*desktop);
}

void prewarm_streaming_engine(AppHandle& app, std::string_view language) {
    if (app.open_live_stream) return;
    const services::StreamingModel* model = services::streaming_model_for_language(language);
    if (model == nullptr || services::cached_streaming_engine(language)) return;
    // The exchange claims the flag in one step: of two simultaneous calls one reads false and goes
    // on, the other reads true and returns. It follows the checks above so that their early
    // returns leave the flag alone.
    if (services::live_engine_loading().exchange(true)) return;
    // The download services point into what their owner keeps (the scheduler among them), so
    // the owner lives as long as the thread.
    auto downloads = program_download_services(app);
    const std::string& vendor = services::release_values().vendor_base;
    // An empty vendor base stays empty instead of becoming "/models". The handle is captured by
    // reference, so it must outlive the detached thread.
    services::LiveEngineContext context{
        .app_data_dir = [&app] { return app.app_data_dir(); },
        .vendor_model_base = vendor.empty() ? std::string() : vendor + "/models",
        .downloads = *downloads,
    };
    try {
        platform::start_thread([context = std::move(context), downloads = std::move(downloads), model] {
            services::ensure_live_engine(context, *model);
        }).detach();
    } catch (const std::system_error&) {
        // No thread is there to load the engine; a flag left true would turn away later warm-ups.
        services::live_engine_loading().store(false);
    }
}

bool speaker_labels_ready(AppHandle& app) {
    return services::speaker_labels_ready(*app.state->speaker_label_engine, [&app] { return app.app_data_dir(); });
}

std::expected<void, std::string> prepare_diarization_engine(AppHandle& app) {
    const ProgramSpeakerLabelPreparation made = program_speaker_label_preparation(app);
    return services::prepare_diarization_engine(made.preparation);
}

std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand) {
    const auto data_folder = app.app_data_dir();
    if (!data_folder) return std::unexpected("No application data folder: " + data_folder.error());
    return app.state->database->with_lock_and_value(
        [&](std::timed_mutex& slot_mutex, std::shared_ptr<services::Database>& slot) {
            return services::open_database(*data_folder, slot_mutex, slot, on_demand);
        });
}

void show_main_window(AppHandle& app) {
    if (Desktop* desktop = running_desktop()) {
        // The Desktop argument selects another overload, so this is no recursion.
        show_main_window(*desktop);
        return;
    }
    // A missing window is no error: there is nothing to show.
    (void)app.platform.windows->show("main");
    (void)app.platform.windows->focus("main");
}

}  // namespace mt::app
