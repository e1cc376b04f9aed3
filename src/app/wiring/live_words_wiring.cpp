#include "app/wiring/live_words_wiring.h"

#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/take_finisher_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "services/live_words/live_typing.h"
#include "services/live_words/streaming_loop.h"

namespace mt::app {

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
