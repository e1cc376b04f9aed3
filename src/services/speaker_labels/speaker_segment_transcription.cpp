/*
 * Gets text with times for speaker labels and ties it to speaker turns. One worker asks the
 * speaker-label engine for turns and another gets a timed transcript from the main engine, each
 * holding its engine's lock while it runs. Their results meet in the step that maps timed segments
 * onto turns. When the timed result is an error, is empty or cannot be mapped, the audio is cut at
 * the turn borders and each piece is transcribed separately. Failures travel as error values, and
 * a fallback is logged before it is taken.
 */
#include "services/speaker_labels/speaker_segment_transcription.h"

#include "base/logging.h"
#include "base/text/unicode.h"

#include <limits>

namespace mt::services {
namespace {

constexpr std::string_view kSpeakerSegmentTranscriptionLogTarget =
    "marrowtindle_lib::commands::transcription";

// The sample index of a time, the largest index when the product would overflow.
std::size_t sample_index(std::int64_t ms) {
    // Times at or before the start map to sample 0, which also keeps a negative value from turning
    // huge in the unsigned cast below.
    if (ms <= 0) return 0;
    const auto value = std::uint64_t(ms);
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    // At 16 samples per millisecond, 1500 ms gives index 24000. The limit is tested by division
    // because the product itself could wrap.
    return value > kMax / 16 ? kMax : std::size_t(value * 16);
}

// Ties the flag to a scope, so it is cleared on every return path. With `on` false or a null
// `mark`, neither end calls anything.
class ImportWorkerMark {
  public:
    ImportWorkerMark(bool on, void (*mark)(bool)) : mark_(on ? mark : nullptr) {
        if (mark_) mark_(true);
    }
    ~ImportWorkerMark() {
        if (mark_) mark_(false);
    }
    // A copy would clear the flag a second time, possibly while the original still needs it set.
    ImportWorkerMark(const ImportWorkerMark&) = delete;
    ImportWorkerMark& operator=(const ImportWorkerMark&) = delete;

  private:
    void (*mark_)(bool);
};

}  // namespace

TimedTranscript transcribe_speaker_segments_fallback(SpeechEngine& engine, Samples samples) {
    auto timed = engine.transcribe_timestamped(samples);
    // An empty success is treated like an error, so a successful result of this function holds at
    // least one segment.
    if (timed && !timed->empty()) return timed;
    if (timed) {
        log::warn(
            kSpeakerSegmentTranscriptionLogTarget,
            "Timestamped transcript returned no segments; falling back to full transcript timing");
    } else {
        log::warn(kSpeakerSegmentTranscriptionLogTarget,
                  "Timestamped transcript unavailable; falling back to full transcript timing: {}",
                  timed.error());
    }
    auto whole = engine.transcribe(samples);
    if (!whole) return std::unexpected(std::move(whole.error()));
    const auto trimmed = base::text::trim_white_space(*whole);
    if (trimmed.empty()) return std::unexpected("Full transcript fallback returned no text");
    // One segment spans the whole recording: 48,000 samples end at 3000 ms. The mapping then has
    // no finer timing to work with.
    return std::vector<TimedSegment>{
        {.text = std::string(trimmed), .start_ms = 0, .end_ms = std::int64_t(samples_to_ms(samples.size()))}};
}

DiarizeOutcome diarize_on_worker(EngineHandle& speaker_label_engine, std::optional<std::uint32_t> speaker_count,
                                 Samples samples) {
    auto engine = speaker_label_engine.lock();
    // The handle may hold a null pointer, so this is tested under the lock before the engine is
    // used. It gets its own outcome, apart from an engine's error text.
    if (!*engine) return NoSpeakerLabelEngine{};
    (*engine)->set_speaker_count(speaker_count);
    auto turns = (*engine)->speaker_turns(samples);
    if (!turns) return std::move(turns.error());
    return std::move(*turns);
}

TimedTranscript timed_transcript_on_worker(EngineHandle& main_engine, Samples samples, bool import_worker,
                                           void (*mark)(bool)) {
    // Declared before the lock, so it is destroyed after it: the flag also covers the wait for the
    // engine.
    const ImportWorkerMark marked(import_worker, mark);
    auto engine = main_engine.lock();
    if (!*engine) return std::unexpected("Engine not initialized for speaker segments");
    return transcribe_speaker_segments_fallback(**engine, samples);
}

std::expected<SpeakerSegments, std::string> transcribe_speaker_turns(SpeechEngine& engine, Samples samples,
                                                                      SpeakerTurns turns, bool long_recording,
                                                                      const TimedTranscript& timed) {
    if (!timed) {
        log::warn(kSpeakerSegmentTranscriptionLogTarget,
                  "Timestamped transcript unavailable; falling back to per-turn transcription: {}",
                  timed.error());
        return transcribe_turn_by_turn(engine, samples, turns, long_recording);
    }
    if (timed->empty()) {
        log::warn(
            kSpeakerSegmentTranscriptionLogTarget,
            "Timestamped transcript returned no segments; falling back to per-turn transcription");
        return transcribe_turn_by_turn(engine, samples, turns, long_recording);
    }
    auto mapped = map_timed_segments_to_turns(*timed, turns);
    if (mapped) return mapped;
    // A mapping failure is logged and not returned; the caller sees an error only if the per-turn
    // run fails too.
    log::warn(kSpeakerSegmentTranscriptionLogTarget, "{}", mapped.error());
    return transcribe_turn_by_turn(engine, samples, turns, long_recording);
}

void extend_turn_context(std::string& context, std::string_view text) {
    if (!context.empty()) context += ' ';
    context += text;
    auto chars = base::text::char_count(context);
    if (chars <= kTurnContextChars) return;
    // `cut` counts bytes while `chars` counts characters, so the cut never splits a multi-byte
    // character. With 611 characters, the first 11 are stepped over and erased.
    std::size_t cut = 0;
    for (; chars > kTurnContextChars; --chars) cut += base::text::decode_at(context, cut).size;
    context.erase(0, cut);
}

std::expected<SpeakerSegments, std::string> transcribe_turn_by_turn(SpeechEngine& engine, Samples samples,
                                                                     SpeakerTurns turns, bool long_recording) {
    if (long_recording)
        log::info(kSpeakerSegmentTranscriptionLogTarget,
                  "Long speaker-labeled audio ({:.1f}s): falling back to per-turn transcription "
                  "after timestamp "
                  "alignment failed",
                  double(samples.size()) / 16000.0);
    SpeakerSegments result;
    std::string context;
    for (const auto& turn : turns) {
        const auto start = sample_index(turn.start_ms);
        // Clips a turn that runs past the recording, including an end time that was capped on
        // overflow. Empty, reversed or wholly outside turns then fail the next test and are
        // skipped.
        const auto stop = std::min(sample_index(turn.end_ms), samples.size());
        if (start >= stop) continue;
        const auto piece = samples.subspan(start, stop - start);
        // The first piece has no earlier text to offer. Long recordings run without context
        // throughout, and theirs is never built up.
        auto text = long_recording || context.empty() ? engine.transcribe(piece)
                                                      : engine.transcribe_with_context(piece, context);
        // One failed piece gives up the whole run, dropping the segments gathered so far.
        if (!text) return std::unexpected(std::move(text.error()));
        const auto trimmed = base::text::trim_white_space(*text);
        if (trimmed.empty()) continue;
        // Keeps neighbouring segments on different speakers. As blank pieces add nothing, turns of
        // speakers 0, 1, 0 with a blank middle one become a single segment of speaker 0.
        if (!result.empty() && result.back().speaker == turn.speaker) {
            result.back().text += ' ';
            result.back().text += trimmed;
        } else {
            result.push_back({.text = std::string(trimmed), .speaker = turn.speaker});
        }
        // The context grows across speaker changes, so a turn is transcribed with what the other
        // speaker just said.
        if (!long_recording) extend_turn_context(context, trimmed);
    }
    if (result.empty()) return std::unexpected("No speaker segments could be transcribed");
    return result;
}

}  // namespace mt::services
