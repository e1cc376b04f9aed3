/*
 * Decides whether an import gets speaker labels and produces them. The set-up decision comes first
 * and loads the engine; the branch then runs diarization and a timestamped transcription on two
 * threads, joins both, and judges the turns. Accepted turns are transcribed by the main engine
 * into segments. Each way out leaves a distinct mix of segments, kept turns and warning, from
 * which the caller knows whether a plain transcription must follow and whether to map it.
 */
#include "services/file_import/import_speaker_labels.h"

#include "base/logging.h"
#include "platform/posix/thread_start.h"
#include "services/file_import/audio_decoding.h"
#include "services/file_import/import_worker_mark.h"
#include "services/speaker_labels/speaker_segment_transcription.h"
#include "services/takes/transcription_progress.h"
#include "base/text/unicode.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace mt::services::file_import {
namespace {

constexpr std::string_view kImportSpeakerLabelsLogTarget =
    "marrowtindle_lib::commands::transcription";

// No segments, text or turns: the caller falls back to the plain transcript and shows the warning.
SpeakerLabelBranch no_labels() { return {.segments = {}, .text = {}, .kept_turns = std::nullopt,
                                         .warning = std::string(kSpeakerLabelsNotAdded)}; }

// Runs `body` on a thread of its own; a body that throws, or a thread that cannot start,
// answers `failed`.
template <class Outcome, class Body>
std::thread run_beside(Outcome& outcome, Outcome failed, Body body) {
    // Writes through a reference, so the caller must keep `outcome` alive and unread until the
    // thread is joined. `failed` is copied in, which leaves the outer one whole for the catch
    // below.
    auto guarded = [&outcome, failed, body = std::move(body)]() mutable {
        try {
            // An exception leaving a thread's body would end the whole process, so it is turned
            // into an ordinary failed outcome here.
            outcome = body();
        } catch (...) {
            outcome = std::move(failed);
        }
    };
    try {
        return platform::start_thread(std::move(guarded));
    } catch (const std::system_error&) {
        outcome = std::move(failed);
        // An empty thread is not joinable, which is why the caller tests before it joins.
        return {};
    }
}

// The judged turns, or none when the labels are refused (each refusal logged).
std::optional<std::vector<PyannoteTurn>> judged_turns(DiarizeOutcome outcome, std::uint64_t sample_count) {
    if (std::holds_alternative<NoSpeakerLabelEngine>(outcome)) {
        log::warn(kImportSpeakerLabelsLogTarget,
                  "Diarization engine not available after initialization");
        return std::nullopt;
    }
    if (auto* error = std::get_if<std::string>(&outcome)) {
        log::warn(kImportSpeakerLabelsLogTarget,
                  "Diarization failed, using normal transcription: {}", *error);
        return std::nullopt;
    }
    const auto& turns = std::get<std::vector<PyannoteTurn>>(outcome);
    // Judged on the raw turns, before smoothing; one speaker gives nothing to tell apart.
    if (!has_multiple_speakers(turns)) {
        log::info(kImportSpeakerLabelsLogTarget,
                  "Diarization found only 1 speaker, using normal transcription");
        return std::nullopt;
    }
    std::vector<PyannoteTurn> smoothed = smooth_speaker_turns(sample_count, turns);
    // A set value is the reason for refusal. Short recordings stop here, while a long one may go
    // on with weaker turns if its turn statistics allow it.
    if (const SpeakerRefusal refused = assess_speaker_confidence(sample_count, smoothed)) {
        if (!long_recording_may_continue(speaker_turn_stats(sample_count, smoothed))) {
            log::warn(kImportSpeakerLabelsLogTarget,
                      "Speaker labels skipped after confidence check: {}", *refused);
            return std::nullopt;
        }
        log::info(kImportSpeakerLabelsLogTarget,
                  "Continuing long imported speaker labeling with lower-confidence turns: {}",
                  *refused);
    }
    return smoothed;
}

}  // namespace

SpeakerLabelBranch run_speaker_label_branch(std::span<const float> samples, std::optional<std::uint32_t> speaker_count,
                                            const EventEmitter& emit, EngineCell& speaker_label_engine,
                                            EngineCell& main_engine) {
    emit_transcription_progress(emit, -1.0f, "Detecting speakers and transcribing...");
    log::info(kImportSpeakerLabelsLogTarget,
              "Running speaker diarization and timestamped transcription in parallel");
    const auto started = std::chrono::steady_clock::now();
    // Placeholders only: by the time both threads are joined, each has been replaced by the body's
    // answer or the failure value.
    DiarizeOutcome diarized = std::string();
    TimedTranscript timed = std::unexpected(std::string());
    std::thread diarization = run_beside(diarized, DiarizeOutcome(std::string("diarization worker panicked")), [&] {
        return diarize_on_worker(speaker_label_engine, speaker_count, samples);
    });
    // The import mark belongs to a thread, so this new one starts without it. Passing the marking
    // function lets the worker set it; otherwise a cancel would not stop this transcription
    // between chunks.
    std::thread transcription =
        run_beside(timed, TimedTranscript(std::unexpected(std::string("timestamped transcription worker panicked"))),
                   [&] { return timed_transcript_on_worker(main_engine, samples, true, mark_file_import_worker); });
    // Both joins must come before any outcome is read, and before this frame, which the threads
    // refer to, goes away.
    if (diarization.joinable()) diarization.join();
    if (transcription.joinable()) transcription.join();
    log::info(kImportSpeakerLabelsLogTarget,
              "Parallel diarization/timestamped transcription completed in {:.1f}s",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    const std::uint64_t count = samples.size();
    const std::optional<std::vector<PyannoteTurn>> turns = judged_turns(std::move(diarized), count);
    // Each refusal ends here with the general warning, a recording with a single speaker included.
    if (!turns) return no_labels();
    // A recording of exactly the threshold length still counts as short.
    const bool long_recording = count > kLongRecordingSamples;
    if (long_recording) {
        // Only logged: a poor spread of turns does not stop a long recording.
        if (const SpeakerRefusal spread = check_speaker_separation(*turns)) {
            log::info(kImportSpeakerLabelsLogTarget,
                      "Speaker turn distribution warning ignored for timestamp alignment: {}",
                      *spread);
        }
    }
    std::expected<SpeakerSegments, std::string> segments = std::unexpected(std::string());
    {
        // Locked only after the joins, since the transcription thread was handed this same cell.
        // The block ends the lock before the result is handled.
        auto engine = main_engine.lock();
        if (!*engine) {
            log::warn(kImportSpeakerLabelsLogTarget,
                      "Primary engine not initialized for speaker segments");
            return no_labels();
        }
        // `timed` is passed on even when it holds an error; a failed timestamped transcription
        // does not end the branch by itself.
        segments = transcribe_speaker_turns(**engine, samples, *turns, long_recording, timed);
    }
    SpeakerLabelBranch branch;
    if (!segments) {
        log::warn(kImportSpeakerLabelsLogTarget,
                  "Primary transcription of speaker turns failed; will map final transcript from "
                  "detected turns: {}",
                  segments.error());
        emit_transcription_progress(emit, 0.72f, "Aligning speaker labels...");
        // No warning yet: the caller transcribes plainly, maps that text onto these turns, and
        // warns only if the mapping fails.
        branch.kept_turns = *turns;
        return branch;
    }
    emit_transcription_progress(emit, 0.78f, "Formatting speaker labels...");
    branch.text = join_segment_texts(*segments);
    if (branch.text.empty()) {
        // Nothing to show from the turns: the plain transcript is mapped onto them instead.
        branch.kept_turns = *turns;
        return branch;
    }
    // Segments are set only beside a text that is not empty, the pair that lets the caller skip
    // the plain transcription.
    branch.segments = std::move(*segments);
    return branch;
}

SpeakerLabelSetup decide_speaker_labels(bool requested, ImportSpeakerLabels* labels) {
    // `labels_requested` keeps the user's wish even when `diarize` is switched off below; the
    // later clean-up depends on the wish, not on the outcome.
    SpeakerLabelSetup setup{.diarize = requested, .labels_requested = requested, .warning = std::nullopt};
    if (!setup.diarize) return setup;
    // A null `labels` counts as not set up. The null test must come first, as ready() is called
    // through the pointer.
    if (labels == nullptr || !labels->ready()) {
        log::info(kImportSpeakerLabelsLogTarget,
                  "Speaker labels requested but not set up; keeping the take without labels");
        setup.warning = std::string(kSpeakerLabelsNotSetUp);
        setup.diarize = false;
        return setup;
    }
    auto prepared = labels->prepare();
    if (!prepared) {
        log::warn(kImportSpeakerLabelsLogTarget,
                  "Speaker label setup failed, importing without labels: {}", prepared.error());
        const std::string_view trimmed = base::text::trim_white_space(prepared.error());
        // "Model missing\n" becomes "Model missing; Your transcript is still available without
        // speaker labels." A blank error would leave only the suffix, so the general text is used.
        setup.warning = trimmed.empty() ? std::string(kSpeakerLabelsNotAdded)
                                        : std::string(trimmed) + std::string(kSetupFailureSuffix);
        setup.diarize = false;
    }
    return setup;
}

}  // namespace mt::services::file_import
