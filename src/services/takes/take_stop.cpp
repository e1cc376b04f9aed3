/*
 * Ends a take and turns its audio into a result: stop_recording_and_transcribe stops the capture,
 * checks the audio, hands a FinishingInput to the engines and keeps the recording on disk if that
 * fails. Two guards cover the early returns: FinishingHold bars a second stop or a new start, and
 * MicrophoneRelease ends a capture left running. Before the samples leave the shared state,
 * failures are kept through keep_and_fail; afterwards the function writes the file itself from its
 * shared copy. Audio that is empty or too quiet is refused without being kept.
 */
#include "services/takes/take_stop.h"

#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/clock.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/engines/speech_engine.h"
#include "services/takes/take_start.h"
#include "services/takes/untranscribed_recordings.h"
#include "base/text/unicode.h"

#include <cmath>

namespace mt::services::takes {
namespace {

constexpr std::string_view kTakeStopLogTarget = "marrowtindle_lib::commands::transcription";

// Holds take_finishing from the compare-and-swap to every end.
class FinishingHold {
  public:
    explicit FinishingHold(std::atomic<bool>& flag) : flag_(flag) {
        bool expected = false;
        // Succeeds for one caller at a time. A loser has held_ false, so its destructor does not
        // clear the winner's flag.
        held_ = flag_.compare_exchange_strong(expected, true);
    }
    ~FinishingHold() {
        if (held_) flag_.store(false);
    }
    bool held() const { return held_; }

  private:
    std::atomic<bool>& flag_;
    bool held_ = false;
};

// Ends with release_microphone_after_stop once capture has been asked to end.
class MicrophoneRelease {
  public:
    // Keeps a reference, so the links must outlive this guard.
    explicit MicrophoneRelease(const TakeLinks& links) : links_(links) {}
    ~MicrophoneRelease() { release_microphone_after_stop(links_); }

  private:
    const TakeLinks& links_;
};

// Takes no samples, because both callers fail while the take is still in the shared state.
std::unexpected<std::string> keep_and_fail(const TakeLinks& links, std::string_view message,
                                           std::string_view detail) {
    return std::unexpected(keep_untranscribed_recording(links, message, detail));
}

// Never waits for the engine: the finishing run does that, and may give up. An engine held
// elsewhere counts as one on a card (the live preview holds only a card's engine; an import's
// hold costs the take one file written and removed).
bool engine_runs_on_card(const AppState& state) {
    // An empty cell counts as no card, so no file is written ahead for it.
    auto held = state.main_engine->try_lock();
    if (!held) return true;
    return **held && (**held)->runs_on_graphics_card();
}

// Step 15: the take's loudness, logged; false when it is too quiet (a NaN RMS passes).
bool loud_enough(const std::vector<float>& samples) {
    // Measures RMS, not the peak: a single click of 0.1 in a million silent samples gives 0.0001
    // and is too quiet, while a steady 0.002 passes. An empty list would divide zero by zero and
    // pass as NaN, so the caller refuses that first.
    float max = 0.0f;
    double sum_abs = 0.0;
    double sum_squares = 0.0;
    for (float s : samples) {
        const float a = std::fabs(s);
        if (a > max) max = a;  // NaN compares false and is ignored
        sum_abs += a;
        sum_squares += double(s) * double(s);
    }
    const double n = double(samples.size());
    const double rms = std::sqrt(sum_squares / n);
    log::info(kTakeStopLogTarget, "Audio stats: max={:.6f}, avg={:.6f}", max, sum_abs / n);
    log::info(kTakeStopLogTarget, "Audio RMS level: {:.6f}", rms);
    return !(rms < 0.001);
}

// Step 20: speaker labels when asked and ready; the warning otherwise.
void prepare_speaker_labels(const TakeLinks& links, FinishingInput& input) {
    if (!input.switches.speaker_labels) return;
    if (!links.engines.speaker_labels_ready()) {
        log::info(kTakeStopLogTarget,
                  "Speaker labels requested but not set up; keeping the take without labels");
        input.speaker_label_warning = "Speaker labels are not set up yet. Your transcript will come without labels.";
        // Clearing the switch lets the take go on without labels, while the warning tells the user
        // why.
        input.switches.speaker_labels = false;
        return;
    }
    auto prepared = links.engines.prepare_diarization_engine();
    if (prepared) return;
    log::warn(kTakeStopLogTarget, "Speaker label setup failed, keeping the take without labels: {}",
              prepared.error());
    const std::string_view trimmed = base::text::trim_white_space(prepared.error());
    // The engine's own reason is put in front of the reassurance; a blank one is replaced by a
    // general sentence.
    input.speaker_label_warning =
        trimmed.empty() ? std::string("Speaker labels could not be added for this recording. Your transcript is still available.")
                        : fmt::format("{} Your transcript is still available without speaker labels.", trimmed);
    input.switches.speaker_labels = false;
}

}  // namespace

// Gives at least half a second of silence, and more where the take would otherwise stay under one
// second. At 16000 Hz, 4000 samples get 12000 and reach 16000, while 48000 samples get 8000.
// Comparing before subtracting avoids unsigned wrap-around, and a rate of 0 gives 0.
std::size_t paused_take_padding(std::size_t length, std::uint32_t rate) {
    const std::size_t half = rate / 2;
    const std::size_t to_one_second = length < rate ? rate - length : 0;
    return std::max(half, to_one_second);
}

// An empty recorder slot is accepted, so the flags are cleared even when there is no microphone to
// pause.
void stop_capture(const TakeLinks& links) {
    links.state->is_recording->set(false);
    links.state->take_paused->store(false);
    auto slot = links.recorder_slot.lock();
    if (*slot) (void)(*slot)->pause();
}

void release_microphone_after_stop(const TakeLinks& links) {
    if (!links.state->is_recording->get()) return;
    log::warn(kTakeStopLogTarget,
              "Stop ended before capture was released; releasing the microphone now");
    stop_capture(links);
}

std::expected<TranscriptionResult, std::string> stop_recording_and_transcribe(const TakeLinks& links,
                                                                              const StopOptions& options) {
    auto& state = *links.state;
    FinishingHold finishing(*state.take_finishing);
    // A second stop during finishing gets the same answer as a stop with nothing recording.
    if (!finishing.held()) return std::unexpected(std::string(kNotCurrentlyRecording));
    state.cancel_requested->store(false);
    const auto stop_pressed = links.tasks->now();
    log::info(kTakeStopLogTarget, "[TIMING] stop_pressed: 0ms, stopping recording");
    state.stop_requested->store(true);
    if (!state.is_recording->get()) return std::unexpected(std::string(kNotCurrentlyRecording));
    // Read and cleared together, so the mark applies to this stop and not to the next.
    const bool sleep_phrase_stop = state.sleep_phrase_stop->exchange(false);

    const std::uint64_t take = state.take_counter->load();
    std::uint64_t pending = take;
    // Winning this swap means the start had not finished: it is cancelled here, and its own
    // attempt to take the mark back fails. The test for 0 matters because, before any take,
    // swapping 0 for 0 would succeed and look like a pending start.
    if (take != 0 && state.pending_start_take->compare_exchange_strong(pending, 0)) {
        stop_capture(links);
        links.desktop.refresh_tray_menu();
        links.desktop.start_stop_cue();
        return std::unexpected(std::string(kStoppedBeforeStartSound));
    }

    // Capture still runs during this pause, so the end of the last word gets into the take.
    links.tasks->sleep_for(kStopTail);
    // Must be read before stop_capture, which clears it.
    const bool paused = state.take_paused->load();
    // Declared after the finishing guard and so destroyed before it: its check runs while new
    // starts are still being refused.
    MicrophoneRelease release(links);
    stop_capture(links);
    links.desktop.refresh_tray_menu();
    links.desktop.start_stop_cue();
    const std::uint64_t pause_phrases = state.unsilenced_pause_count->exchange(0);

    if (auto loaded = links.engines.reload_engine(); !loaded) {
        return keep_and_fail(links, kNotReady, "engine load failed: " + loaded.error());
    }
    state.last_engine_use->store(platform::unix_seconds(links.clock));
    const bool system_recording = state.system_recording->load();
    auto edition = links.store.recover_edition_dictionary("stop_recording_and_transcribe");
    if (!edition) return keep_and_fail(links, kNotReady, "dictionary not ready: " + edition.error());
    cleanup::set_is_healthcare_take(*edition && **edition == "healthcare");

    // Empties the shared buffer. From here on this function holds the only copy it can save.
    std::vector<float> samples = state.take_samples->take();
    const std::uint32_t rate = state.capture_sample_rate->get();
    const double duration = rate == 0 ? 0.0 : double(samples.size()) / double(rate);
    log::info(kTakeStopLogTarget, "Recorded {} samples ({:.2f}s) at {} Hz", samples.size(),
              duration, rate);
    if (samples.empty()) return std::unexpected(std::string(kNoAudioRecorded));
    if (!loud_enough(samples)) return std::unexpected(std::string(kAudioTooQuiet));
    // Padding follows the loudness test and the duration, so added silence neither lowers the RMS
    // nor lengthens the reported time. Half a second at 48000 Hz grows from 24000 to 48000 samples
    // and is still reported as 0.5 s.
    if (paused) samples.resize(samples.size() + paused_take_padding(samples.size(), rate), 0.0f);

    const std::string streamed = state.streamed_text->get();
    std::uint64_t streamed_samples = state.streamed_samples->load();
    std::size_t streamed_chars = streamed.size();
    if (!streamed.empty()) {
        log::info(kTakeStopLogTarget,
                  "Finalization: live typing ({} edition), the whole take is decoded again instead "
                  "of {} streaming chars",
                  edition->value_or("general"), streamed.size());
        // These two figures serve the log line below; the streamed text itself is not handed to
        // the finishing run.
        streamed_chars = 0;
        streamed_samples = 0;
    }
    log::info(kTakeStopLogTarget, "Finalization: streaming has {} chars covering {}/{} samples",
              streamed_chars, streamed_samples, samples.size());

    FinishingInput input;
    // Holds the desktop by reference, so it must stay alive for as long as the finishing run can
    // emit.
    input.emit = [&desktop = links.desktop](std::string_view event, const nlohmann::ordered_json& payload) {
        desktop.emit_ordered(event, payload);
    };
    input.edition = *edition;
    input.speaker_count = options.speaker_count;
    input.stop_pressed = stop_pressed;
    input.main_engine = state.main_engine;
    input.speaker_label_engine = state.speaker_label_engine;
    input.database = state.database;
    input.duration_secs = duration;
    input.pause_phrase_count = pause_phrases;
    input.sample_rate = rate;
    // Comparing with false and true settles options left unset: punctuation and saving count as
    // on, speaker labels as off.
    input.switches = {.hotkey_take = system_recording,
                      .sleep_phrase_stop = sleep_phrase_stop,
                      .english = links.engines.language_is_english(),
                      .auto_punctuate = options.auto_punctuate != false,
                      .auto_save = options.auto_save != false,
                      .speaker_labels = options.speaker_diarization == true,
                      .snippet_expansion = options.snippet_expansion,
                      .remove_fillers = options.remove_fillers};
    // Has to follow the switches, which it may change, and precede the move of the input.
    prepare_speaker_labels(links, input);
    // Shared so that the audio is still here to be written out after the finishing run has
    // consumed its input.
    auto shared = std::make_shared<const std::vector<float>>(std::move(samples));
    input.samples = shared;

    // A graphics driver that ends the process inside the decode would take the recording with
    // it: on a card the take is kept first, and let go of once it has its text.
    std::optional<KeepOutcome> kept_first;
    if (engine_runs_on_card(state)) kept_first = write_untranscribed_wav(links, *shared, rate);

    std::expected<TranscriptionResult, std::string> outcome;
    try {
        outcome = links.engines.finish(std::move(input));
    } catch (const std::exception& failure) {
        // An exception becomes an ordinary error, so the recording is still kept below.
        outcome = std::unexpected(fmt::format("Task failed: {}", failure.what()));
    }
    // A take without speech counts as settled: the error is returned, but a file written
    // beforehand is let go.
    if (outcome || outcome.error().starts_with(kNoSpeechPrefix)) {
        if (kept_first) let_go_of_kept_recording(links, *kept_first);
        return outcome;
    }
    // A file already written is reused. If none was written, or that write did not succeed, it is
    // written now.
    const KeepOutcome kept = kept_first && std::holds_alternative<Kept>(*kept_first)
                                 ? *kept_first
                                 : write_untranscribed_wav(links, *shared, rate);
    log_keep_outcome(outcome.error(), shared->size(), kept);
    return std::unexpected(compose_kept_note(outcome.error(), kept));
}

}  // namespace mt::services::takes
