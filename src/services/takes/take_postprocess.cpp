/*
 * Turns the raw text of a finished take into the result the caller gets. The text passes through
 * cleanup, is replaced by the cleaned speaker segments when there are any, and is then placed in a
 * result with its id, times and warnings. The history save reads that result, so it comes after
 * the fields it needs are filled, and the audit entry follows it.
 */
#include "services/takes/take_postprocess.h"

#include "base/logging.h"
#include "services/database/database.h"
#include "services/database/time_text.h"
#include "services/history/audit_chain.h"
#include "services/history/uuid_v4.h"
#include "services/speaker_labels/speaker_segment_cleanup.h"
#include "services/takes/transcription_progress.h"
#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services {
namespace {

constexpr std::string_view kTakePostprocessLogTarget = "marrowtindle_lib::commands::transcription";
constexpr std::string_view kTakeCleanupLabel = "stop_recording_and_transcribe_postprocess";

std::int64_t milliseconds_since(std::chrono::steady_clock::time_point from,
                                std::chrono::steady_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
}

// Writes the take to the history when it should be; a save that was due and did not happen
// answers the warning the window shows.
std::optional<std::string> save_take(const FinishingInput& input, const FinishingServices& services,
                                     const TranscriptionResult& result) {
    TranscriptionRecord record = new_transcription_record(result.id, result.text, result.source,
                                                          static_cast<std::int64_t>(result.duration_ms),
                                                          result.audio_length_secs);
    // The target application stays as the new record has it when no name source was supplied.
    if (services.paste_app_name) record.target_app = services.paste_app_name();
    return save_to_history(*input.database, input.switches.auto_save, record, "dictation");
}

// A spelled word stays only where the labelled text still holds it.
void keep_spelled_words_in(std::vector<std::string>& words, std::string_view text) {
    // The match is a plain, case-sensitive substring search: "Ann" stays if the text holds only
    // "Annex", but goes if it holds only "ann".
    std::erase_if(words, [text](const std::string& word) { return text.find(word) == std::string_view::npos; });
}

std::int64_t count_words(std::string_view text) {
    return static_cast<std::int64_t>(base::text::split_white_space(text).size());
}

}  // namespace

cleanup::PostprocessOptions take_postprocess_options(const FinishingSwitches& switches) {
    return {
        .remove_fillers = switches.remove_fillers.value_or(false),
        .auto_punctuate = switches.auto_punctuate,
        .snippet_expansion = switches.snippet_expansion.value_or(true),
        .extra_formatting = switches.english,
    };
}

// Consumes the take: its text, segments and warning are moved out. Two starting points are used:
// the logs count from the pressed stop, the result's duration from the start of the run.
TranscriptionResult finish_text_take(const FinishingInput& input, const FinishingServices& services,
                                     TakeText take, std::chrono::steady_clock::time_point run_started) {
    base::TaskScheduler& tasks = *services.tasks;
    log::info(kTakePostprocessLogTarget, "[TIMING] postprocess_start: {}ms, raw_text={} chars",
              milliseconds_since(input.stop_pressed, tasks.now()), take.text.size());
    const cleanup::PostprocessOptions options = take_postprocess_options(input.switches);
    std::optional<std::string_view> edition;
    // The view borrows the string held by the input, which outlives both cleanup calls.
    if (input.edition) edition = *input.edition;
    cleanup::PostprocessResult cleaned = cleanup::postprocess_transcript(
        std::move(take.text), services.cleanup, edition, options, kTakeCleanupLabel, true);
    // An empty segment list counts as no labels, and the flat text stands.
    if (take.speaker_segments && !take.speaker_segments->empty()) {
        emit_transcription_progress(input.emit, 0.9f, "Cleaning transcript...");
        cleaned.text = clean_speaker_transcript(*take.speaker_segments, services.cleanup, edition, options, true);
        // The spelled words came from the flat text cleaned above, so those missing from the
        // labelled text are dropped.
        keep_spelled_words_in(cleaned.spelled_words, cleaned.text);
    }
    log::info(kTakePostprocessLogTarget, "[TIMING] postprocess_end: {}ms",
              milliseconds_since(input.stop_pressed, tasks.now()));

    TranscriptionResult result;
    // Taken before the save, whose time is therefore not counted. The clamp comes before the cast
    // because a negative value would become a huge unsigned one.
    result.duration_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, milliseconds_since(run_started, tasks.now())));
    emit_transcription_progress(input.emit, 1.0f, std::nullopt);
    result.id = new_uuid_v4();
    result.created_at = format_utc_time(std::chrono::system_clock::now());
    result.source = take_source(input.switches);
    result.text = std::move(cleaned.text);
    result.audio_length_secs = input.duration_secs;
    result.speaker_segments = std::move(take.speaker_segments);
    result.speaker_label_warning = std::move(take.speaker_label_warning);
    // With no spelled words the field is left untouched rather than set to an empty list.
    if (!cleaned.spelled_words.empty()) result.spelled_words = std::move(cleaned.spelled_words);

    // A save that did not happen is passed on only as a warning: the audit entry is still
    // attempted and the text still returned.
    result.save_warning = save_take(input, services, result);
    log::info(kTakePostprocessLogTarget,
              "[TIMING] finalize_completed: {}ms, {} chars, processing={}ms",
              milliseconds_since(input.stop_pressed, tasks.now()), result.text.size(),
              result.duration_ms);

    // Without an edition source the entry says "general". Words are split at white space, so "one,
    // two three" counts as 3.
    append_audit_entry(take_database(input), AuditEvent{
                                          .event_type = "transcription_complete",
                                          .edition = services.audit_edition ? services.audit_edition() : "general",
                                          .audio_source = result.source,
                                          .audio_duration_secs = input.duration_secs,
                                          .word_count = count_words(result.text),
                                      });
    return result;
}

}  // namespace mt::services
