/*
 * Refuses requests for words and turns samples into speaker turns through a worker process.
 * speaker_turns hands over one temporary WAV, first to the kept worker and, if that fails, to a
 * one-shot run, then tidies the turns it gets back. worker_ carries the process from one call to
 * the next, and speaker_count_ is read at each call, so a new count applies from the next request
 * on.
 */
#include "services/speaker_labels/pyannote_diarization_engine.h"

#include "base/logging.h"
#include "services/speaker_labels/diarization_wav.h"

namespace mt::services {
namespace {

constexpr std::string_view kPyannoteDiarizationEngineLogTarget = kDiarizationLogTarget;

// A template because the refusals differ in their success type while the error text is the same
// for all of them.
template <class T>
EngineResult<T> no_words() {
    return std::unexpected(std::string(kDiarizationDoesNotTranscribe));
}

}  // namespace

PyannoteDiarizationEngine::PyannoteDiarizationEngine(DiarizationWorkerSetup setup,
                                                     std::function<std::filesystem::path()> temp_folder)
    : setup_(std::move(setup)), temp_folder_(std::move(temp_folder)) {}

// The kept worker outlives single calls, so the engine's end is where it has to be stopped.
PyannoteDiarizationEngine::~PyannoteDiarizationEngine() { stop_diarization_worker(worker_); }

EngineResult<std::string> PyannoteDiarizationEngine::transcribe(Samples) { return no_words<std::string>(); }
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_quick(Samples) { return no_words<std::string>(); }
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_with_context(Samples, std::optional<std::string_view>) {
    return no_words<std::string>();
}
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_capped(Samples) { return no_words<std::string>(); }
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_with_short_context(Samples,
                                                                                   std::optional<std::string_view>) {
    return no_words<std::string>();
}
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_long(Samples) { return no_words<std::string>(); }
// Answers its own text rather than the one from no_words, so a caller can tell missing timestamps
// from missing transcription.
EngineResult<std::vector<TimedSegment>> PyannoteDiarizationEngine::transcribe_timestamped(Samples) {
    return std::unexpected(std::string(kTimestampsNotSupported));
}
EngineResult<SegmentedTranscript> PyannoteDiarizationEngine::transcribe_segments(Samples) {
    return no_words<SegmentedTranscript>();
}
EngineResult<std::string> PyannoteDiarizationEngine::transcribe_with_progress(Samples, const ProgressCallback&) {
    return no_words<std::string>();
}

EngineResult<std::vector<SpeakerTurn>> PyannoteDiarizationEngine::speaker_turns(Samples samples) {
    // No samples is a success with no turns; neither a WAV nor a worker is started for it.
    if (samples.empty()) return std::vector<SpeakerTurn>{};
    log::info(kPyannoteDiarizationEngineLogTarget,
              "Starting Pyannote speaker diarization of {} samples ({:.1f}s) with {}, speakers {}",
              samples.size(), static_cast<double>(samples.size()) / kEngineSampleRate,
              setup_.device, describe_speaker_count_args(speaker_count_args(speaker_count_)));
    // The folder is asked for on each call, so a private folder registered after construction is
    // picked up.
    auto wav = write_diarization_wav(temp_folder_(), samples);
    if (!wav) return std::unexpected(wav.error());

    auto answer = start_diarization_worker(worker_, setup_, *wav, speaker_count_);
    if (!answer) {
        log::warn(kPyannoteDiarizationEngineLogTarget,
                  "Persistent pyannote diarization worker failed; retrying one-shot sidecar: {}",
                  answer.error());
        // Ends a worker that is still running after the failed request, so the one-shot run does
        // not compete with it and the next call starts a fresh one.
        stop_diarization_worker(worker_);
        answer = run_one_shot_sidecar(setup_, *wav, speaker_count_);
    }
    // Waits until after the fallback, which reads the same WAV, and comes before the error return
    // so that a failed run leaves no file either.
    remove_diarization_wav(*wav);
    if (!answer) return std::unexpected(answer.error());

    // Only the turns are moved out; the answer's other fields are still read by the log line
    // below.
    std::vector<SpeakerTurn> turns = tidy_diarization_turns(std::move(answer->turns));
    log::info(
        kPyannoteDiarizationEngineLogTarget,
        "Pyannote speaker diarization complete: {} turns, {} speakers, {:.1f}s sidecar time on {}",
        turns.size(), answer->speaker_count, answer->elapsed_secs, answer->device);
    return turns;
}

}  // namespace mt::services
