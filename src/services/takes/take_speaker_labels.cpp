/*
 * Adds speaker labels to a stopped take. label_take_speakers finds speaker turns in specially
 * prepared audio, has the main engine transcribe along them, and falls back to
 * map_take_to_speaker_turns, which spreads the text already decoded over the same turns. Results
 * travel back through the TakeText reference, and the exits that keep the plain text change just
 * its warning. The two engine cells are locked one after the other: the label engine's is released
 * before the main engine's is taken.
 */
#include "services/takes/take_speaker_labels.h"

#include "base/logging.h"
#include "services/audio/audio_preparation.h"
#include "services/takes/transcription_progress.h"
#include "services/wake_listener/end_of_take_phrases.h"

namespace mt::services::takes {
namespace {

constexpr std::string_view kTakeSpeakerLabelsLogTarget =
    "marrowtindle_lib::commands::transcription";
constexpr std::string_view kNoMainEngine = "Engine not initialized for speaker segments";

// The take at 16 kHz as the speaker-label engine hears it: suppressed at 48 kHz, not trimmed.
std::expected<std::vector<float>, std::string> diarization_audio(const FinishingInput& input) {
    const std::vector<float>& take = *input.samples;
    // Denoising applies to 48000 Hz input alone; a 44100 Hz take, for example, reaches the
    // resampler as it was recorded.
    std::vector<float> source = input.sample_rate == 48000 ? audio::denoise_48k(take) : take;
    auto converted = audio::resample_take_audio(source, input.sample_rate / 2, input.sample_rate);
    if (!converted) return std::unexpected("Diarization resampling failed: " + converted.error().text());
    return audio::high_pass_and_normalize(*converted);
}

// Text and segments stay as they were. Callers return success afterwards, which is what lets the
// take go on without labels.
void skip_with_warning(TakeText& take, SpeakerLabelHelpers& helpers) {
    take.speaker_label_warning = helpers.speaker_label_warning_text();
}

// A text decoded anew still holds the spoken control phrases that ended or paused the take.
void strip_control_phrases(const FinishingInput& input, TakeText& take) {
    // The list must already be set, so the caller assigns speaker_segments first. The joined text
    // and the segments are stripped separately because the take keeps both and they have to agree.
    auto& segments = *take.speaker_segments;
    if (input.switches.sleep_phrase_stop) {
        take.text = wake_listener::strip_sleep_phrase(take.text);
        if (!segments.empty()) segments.back().text = wake_listener::strip_sleep_phrase(segments.back().text);
    }
    if (input.pause_phrase_count == 0) return;
    take.text = wake_listener::strip_pause_phrases(take.text, input.pause_phrase_count).first;
    // Pause phrases can be spread over several segments, so the count is a budget spent from the
    // last segment backwards. With a count of 2, a last segment that gives up 1 leaves 1 for the
    // segments before it, and the loop ends at 0.
    std::uint64_t left = input.pause_phrase_count;
    for (auto segment = segments.rbegin(); segment != segments.rend() && left > 0; ++segment) {
        auto [text, removed] = wake_listener::strip_pause_phrases(segment->text, left);
        segment->text = std::move(text);
        // The minimum keeps this unsigned budget from wrapping round if more phrases were removed
        // than were left.
        left -= std::min(left, removed);
    }
}

}  // namespace

std::expected<SpeakerSegments, std::string> map_take_to_speaker_turns(SpeakerLabelHelpers& helpers,
                                                                      std::string_view text,
                                                                      std::uint64_t sample_count,
                                                                      const SpeakerTurnList& turns) {
    // Smoothing happens in here, so callers pass the turns as the engine found them; passing
    // smoothed ones would smooth them twice.
    const SpeakerTurnList smoothed = helpers.smooth_speaker_turns(sample_count, turns);
    // A refusal carries its reason as text. It becomes the error unless the turn statistics allow
    // a long recording to go on, in which case it is merely logged.
    if (const Refusal refused = helpers.assess_speaker_confidence(sample_count, smoothed)) {
        if (!long_recording_may_continue(helpers.speaker_turn_stats(sample_count, smoothed))) {
            return std::unexpected(*refused);
        }
        log::info(kTakeSpeakerLabelsLogTarget,
                  "Mapping long transcript with lower-confidence speaker turns: {}", *refused);
    }
    return helpers.map_transcript_to_speaker_turns(text, sample_count, smoothed);
}

std::expected<void, std::string> label_take_speakers(const FinishingInput& input, TakeText& take,
                                                     SpeakerLabelHelpers& helpers) {
    emit_transcription_progress(input.emit, -1.0f, "Adding speaker labels...");
    // Both outlive the locked block below, because the main engine needs the prepared audio and
    // the turns after the label engine has been released.
    std::vector<float> prepared;
    SpeakerTurnList turns;
    {
        auto engine = input.speaker_label_engine->lock();
        if (!*engine) {
            log::warn(kTakeSpeakerLabelsLogTarget,
                      "Diarization engine not available after initialization");
            skip_with_warning(take, helpers);
            return {};
        }
        log::info(kTakeSpeakerLabelsLogTarget, "Running speaker diarization on full audio");
        auto audio = diarization_audio(input);
        // Unlike the exits around it, a failed conversion is returned as an error, with no warning
        // set.
        if (!audio) return std::unexpected(audio.error());
        prepared = std::move(*audio);
        auto found = helpers.diarize(**engine, input.speaker_count, prepared);
        if (!found) {
            log::warn(kTakeSpeakerLabelsLogTarget,
                      "Diarization failed, using normal transcription: {}", found.error());
            skip_with_warning(take, helpers);
            return {};
        }
        turns = std::move(*found);
    }
    // Judged on the turns as found, before smoothing. A single speaker also sets the warning,
    // since labels were asked for and none will appear.
    if (!helpers.has_multiple_speakers(turns)) {
        log::info(kTakeSpeakerLabelsLogTarget,
                  "Diarization found only 1 speaker, using normal text");
        skip_with_warning(take, helpers);
        return {};
    }

    // Held until the function returns, so the fallback mapping also runs under this lock.
    auto main_engine = input.main_engine->lock();
    if (!*main_engine) return std::unexpected(std::string(kNoMainEngine));
    SpeechEngine& engine = **main_engine;
    // Counts prepared samples, not recorded ones: ten seconds at 48 kHz are 480000 samples in the
    // take but about 160000 here. The turns and the long-take limit are measured on this scale.
    const std::uint64_t count = prepared.size();
    const bool long_take = count > kLongRecordingSamples;
    const SpeakerTurnList smoothed = helpers.smooth_speaker_turns(count, turns);

    // Begins as an empty error; both branches below replace it.
    std::expected<SpeakerSegments, std::string> primary = std::unexpected(std::string());
    const Refusal refused = helpers.assess_speaker_confidence(count, smoothed);
    if (refused && !long_recording_may_continue(helpers.speaker_turn_stats(count, smoothed))) {
        primary = std::unexpected(*refused);
    } else {
        if (refused) {
            log::info(
                kTakeSpeakerLabelsLogTarget,
                "Continuing long speaker-labeled transcription with lower-confidence turns: {}",
                *refused);
        }
        if (long_take) {
            // A poor spread between speakers is logged for long takes and changes nothing else.
            if (const Refusal spread = helpers.check_speaker_separation(smoothed)) {
                log::info(kTakeSpeakerLabelsLogTarget,
                          "Speaker turn distribution warning ignored for timestamp alignment: {}",
                          *spread);
            }
        }
        const auto timed = helpers.transcribe_speaker_segments_fallback(engine, prepared);
        primary = helpers.transcribe_speaker_turns(engine, prepared, smoothed, long_take, timed);
    }

    if (primary) {
        // Joined before the segments are moved into the take, as the move leaves the source list
        // unusable.
        take.text = helpers.join_segment_texts(*primary);
        log::info(kTakeSpeakerLabelsLogTarget, "Diarization found {} speaker segments",
                  primary->size());
        take.speaker_segments = std::move(*primary);
        strip_control_phrases(input, take);
        return {};
    }
    log::warn(
        kTakeSpeakerLabelsLogTarget,
        "Primary transcription of speaker turns failed, trying full transcript speaker mapping: {}",
        primary.error());
    // Gets the unsmoothed turns. The mapping repeats the confidence check, so turns refused above
    // can be refused here too, and the take then keeps its plain text.
    auto mapped = map_take_to_speaker_turns(helpers, take.text, count, turns);
    if (!mapped) {
        log::warn(kTakeSpeakerLabelsLogTarget,
                  "Could not map existing recording transcript to detected speaker turns: {}",
                  mapped.error());
        skip_with_warning(take, helpers);
        return {};
    }
    take.text = helpers.join_segment_texts(*mapped);
    log::info(kTakeSpeakerLabelsLogTarget,
              "Mapped existing recording transcript into {} speaker segments after ASR fallback",
              mapped->size());
    take.speaker_segments = std::move(*mapped);
    return {};
}

}  // namespace mt::services::takes
