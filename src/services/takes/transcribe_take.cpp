#include "services/takes/transcribe_take.h"

#include "base/logging.h"
#include "services/engines/chunk_progress.h"
#include "services/takes/command_take.h"
#include "services/takes/finishing_audio.h"
#include "services/takes/finishing_engine_wait.h"
#include "services/takes/take_postprocess.h"
#include "services/takes/transcription_progress.h"
#include "services/wake_listener/end_of_take_phrases.h"

#include <cmath>

namespace mt::services {
namespace {

constexpr std::string_view kTranscribeTakeLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::chrono::milliseconds kLongWait{1'000};

using Decoded = std::expected<std::string, std::string>;

// The engine's chunk reports go to the pages for the length of one decode, whatever its end.
class ChunkSinkScope {
  public:
    ChunkSinkScope(const EventEmitter& emit, float floor, float ceil) { set_chunk_progress_sink(emit, floor, ceil); }
    ~ChunkSinkScope() { clear_chunk_progress_sink(); }
    ChunkSinkScope(const ChunkSinkScope&) = delete;
    ChunkSinkScope& operator=(const ChunkSinkScope&) = delete;
};

double root_mean_square(std::span<const float> samples) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

const audio::AudioSeams& seams_of(const FinishingServices& services) {
    return services.seams ? *services.seams : audio::webrtc_seams();
}

std::expected<std::vector<float>, std::string> prepare(const FinishingInput& input,
                                                       const FinishingServices& services, bool suppress_noise) {
    auto prepared = prepare_final_pass_audio(*input.samples, input.sample_rate, suppress_noise, seams_of(services));
    if (!prepared) return std::unexpected(prepared.error());
    if (prepared->empty()) return std::unexpected(std::string(kNoSpeechDetected));
    return prepared;
}

Decoded engine_answer(EngineResult<std::string> decoded) {
    if (!decoded) return std::unexpected("Transcription failed: " + decoded.error());
    return decoded;
}

Decoded decode_hotkey_take(const FinishingInput& input, const FinishingServices& services) {
    log::info(kTranscribeTakeLogTarget,
              "System stop: no streaming text, falling back to final pass ({:.1f}s audio)",
              input.duration_secs);
    auto prepared = prepare(input, services, false);
    if (!prepared) return std::unexpected(prepared.error());
    log::info(kTranscribeTakeLogTarget, "System stop: {:.1f}s audio after VAD trim, RMS={:.4f}",
              static_cast<double>(prepared->size()) / audio::kRecognitionRate,
              root_mean_square(*prepared));

    EngineWait wait = wait_for_engine(*input.main_engine, *services.tasks, *services.cancel_requested, input.emit);
    if (!wait.held) {
        log::warn(kTranscribeTakeLogTarget,
                  "System stop: engine still busy after {}ms (cancelled={})", wait.waited.count(),
                  services.cancel_requested->load());
        return std::unexpected(std::string(kEngineBusyTooLong));
    }
    log::info(kTranscribeTakeLogTarget, "[TIMING] finalize_lock_acquired: {}ms (waited {}ms)",
              std::chrono::duration_cast<std::chrono::milliseconds>(services.tasks->now() -
                                                                    input.stop_pressed)
                  .count(),
              wait.waited.count());
    if (wait.waited > kLongWait) emit_transcription_progress(input.emit, 0.1f, kFinalizingText);
    const std::shared_ptr<SpeechEngine>& engine = **wait.held;
    if (!engine) return std::unexpected(std::string(kEngineNotInitialized));
    ChunkSinkScope sink(input.emit, 0.1f, 0.97f);
    return engine_answer(engine->transcribe_long(*prepared));
}

Decoded decode_window_take(const FinishingInput& input, const FinishingServices& services) {
    log::info(kTranscribeTakeLogTarget, "Full transcription: no streaming text, {:.1f}s audio",
              input.duration_secs);
    emit_transcription_progress(input.emit, 0.15f, kTranscribingText);
    auto prepared = prepare(input, services, true);
    if (!prepared) return std::unexpected(prepared.error());
    // A take from the window waits for the engine as long as it takes.
    auto held = input.main_engine->lock();
    const std::shared_ptr<SpeechEngine>& engine = *held;
    if (!engine) return std::unexpected(std::string(kEngineNotInitialized));
    ChunkSinkScope sink(input.emit, 0.15f, 0.85f);
    return engine_answer(
        engine->transcribe_with_progress(*prepared, report_transcription_progress(input.emit, 0.15f, 0.7f)));
}

// The spoken control phrases that ended the take or paused it without being silenced.
std::string strip_control_phrases(std::string text, const FinishingInput& input) {
    if (input.switches.sleep_phrase_stop) text = wake_listener::strip_sleep_phrase(text);
    return wake_listener::strip_pause_phrases(text, input.pause_phrase_count).first;
}

}  // namespace

WithDatabase take_database(const FinishingInput& input) {
    return [cell = input.database](const DatabaseWork& work) {
        auto held = cell->lock();
        work(held->get());
    };
}

std::string take_source(const FinishingSwitches& switches) {
    return switches.hotkey_take ? "system_hotkey" : "microphone";
}

std::expected<TranscriptionResult, std::string> transcribe_take(FinishingInput input,
                                                                const FinishingServices& services) {
    const auto run_started = services.tasks->now();
    emit_transcription_progress(input.emit, 0.1f, kFinalizingText);
    Decoded decoded = input.switches.hotkey_take ? decode_hotkey_take(input, services)
                                                 : decode_window_take(input, services);
    if (!decoded) return std::unexpected(decoded.error());

    TakeText take{.text = strip_control_phrases(std::move(*decoded), input),
                  .speaker_label_warning = input.speaker_label_warning};
    // Words live typing already typed are in the target: the take is never dropped or a command.
    const bool live_typed = services.live_typed_chars->load() != 0;
    if (!live_typed && !wake_listener::has_word_characters(take.text)) {
        log::info(kTranscribeTakeLogTarget,
                  "Decoded text has no words ({} chars); treating the take as no speech",
                  take.text.size());
        return std::unexpected(std::string(kNoSpeechDetected));
    }
    if (!live_typed) {
        if (auto command = detect_command_take(take.text, input.duration_secs, take_source(input.switches),
                                               take_database(input))) {
            return std::move(*command);
        }
    }
    if (input.switches.speaker_labels && services.label_speakers) {
        auto labelled = services.label_speakers(input, take);
        if (!labelled) return std::unexpected(labelled.error());
    }
    return finish_text_take(input, services, std::move(take), run_started);
}

}  // namespace mt::services
