#include "app/wiring/live_words_wiring.h"

#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/engine_wiring.h"
#include "platform/posix/thread_start.h"
#include "services/engines/model_catalog.h"
#include "services/engines/streaming_engine.h"
#include "app/wiring/take_finisher_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "services/live_words/live_typing.h"
#include "services/live_words/streaming_loop.h"

#include <system_error>

namespace mt::app {

void prewarm_streaming_engine(AppHandle& app, std::string_view language) {
    if (app.open_live_stream) return;
    const services::StreamingModel* model = services::streaming_model_for_language(language);
    if (model == nullptr || services::cached_streaming_engine(language)) return;
    if (services::live_engine_loading().exchange(true)) return;
    // The download services point into what their owner keeps (the scheduler among them), so
    // the owner lives as long as the thread.
    auto downloads = program_download_services(app);
    const std::string& vendor = services::release_values().vendor_base;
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
        services::live_engine_loading().store(false);
    }
}

void start_streaming_transcription(AppHandle& app, services::takes::StreamingStart start) {
    namespace lw = services::live_words;
    lw::StreamingLinks links{
        .state = app.state,
        .tasks = make_runtime_scheduler(*app.runtime, *app.platform.clock),
        .emit = [&app](std::string_view event, const nlohmann::json& payload) { app.emit(event, payload); },
        .open_stream = app.open_live_stream ? app.open_live_stream : LiveStreamOpener(lw::open_cached_live_stream),
        .preview_audio =
            [](std::span<const float> window, std::uint32_t rate, bool system_recording, bool has_stream) {
                return services::audio::live_preview_audio_task(window, rate, system_recording, has_stream);
            },
        .build_context = program_live_phrase_context,
        .correct_phrase = services::correction::correct_live_phrase,
        .postprocess_phrase =
            [](const std::string& block, const services::takes::LiveTypingConfig& config) {
                return std::optional<std::string>(program_live_phrase_cleanup(config, block));
            },
    };
    lw::run_streaming_transcription(std::move(links), std::move(start));
}

void start_live_typing(AppHandle& app, std::optional<std::string> target,
                       services::takes::LiveTextReceiver receiver) {
    // Without text insertion nothing listens, and the sender learns it from the dropped receiver.
    services::text_insertion::Insertion* insertion = program_insertion();
    if (insertion == nullptr) return;
    services::live_words::run_live_typing(
        {app.state, make_runtime_scheduler(*app.runtime, *app.platform.clock), insertion}, std::move(target),
        std::move(receiver));
}

}  // namespace mt::app
