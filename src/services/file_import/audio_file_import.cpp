/*
 * Turns one audio file into a finished transcript by a single straight pass in which each stage
 * can end the import with an error text. Samples go from the decoder through a resampling sink
 * into one 16 kHz buffer, which feeds the speaker-label branch, the plain transcription, or both
 * in turn. The text is then cleaned, checked for speech, saved to history and noted in the audit
 * chain. The shared atomic state ties this to the cancelling side: it must hold the running value
 * on entry, and the swap to finishing must come before anything is saved.
 */
#include "services/file_import/audio_file_import.h"

#include "services/session/file_import_state.h"
#include "base/logging.h"
#include "services/audio/audio_preparation.h"
#include "services/audio/take_audio_stream.h"
#include "services/database/time_text.h"
#include "services/engines/chunk_progress.h"
#include "services/engines/engine_links.h"
#include "services/engines/speech_engine.h"
#include "services/file_import/audio_decoding.h"
#include "services/file_import/import_worker_mark.h"
#include "services/history/audit_chain.h"
#include "services/history/uuid_v4.h"
#include "services/takes/history_save.h"
#include "services/takes/transcription_progress.h"
#include "base/text/unicode.h"

#include <chrono>

namespace mt::services::file_import {
namespace {

constexpr std::string_view kAudioFileImportLogTarget = kTranscriptionLogTarget;
constexpr std::string_view kTargetApp = "Marrowtindle";
constexpr std::string_view kFileCleanupLabel = "transcribe_file_postprocess";
constexpr std::string_view kNoAudio = "Failed to import file: the file holds no audio.";
constexpr std::string_view kNoSpeechInFile = "No speech detected in recording";

using Outcome = std::expected<TranscriptionResult, std::string>;

// Brings the samples to 16 kHz as they leave the decoder, so the file's own rate is never held
// whole; a converter failure is kept and answered at the end.
class ResamplingSink final : public MonoSink {
  public:
    // Holds a reference to the import state, so the atomic must outlive the sink.
    explicit ResamplingSink(const std::atomic<int>& state) : state_(state) {}
    // Must come before add() and finish(), which use the stream without testing that it exists.
    void begin(std::uint32_t rate) override { stream_.emplace(rate); }
    void add(std::span<const float> samples) override {
        // After the first converter error later blocks are dropped, so finish() reports the
        // original cause and not a follow-up.
        if (failed_) return;
        if (auto fed = stream_->add(samples); !fed) failed_ = fed.error();
    }
    std::expected<std::vector<float>, audio::AudioError> finish(std::size_t padding) {
        if (failed_) return std::unexpected(*failed_);
        return stream_->finish(padding);
    }
    // Reads the shared state afresh on each call, so a cancel made during decoding shows at the
    // next query.
    bool stopped() const override { return state_.load() == services::kFileImportCancelRequested; }

  private:
    const std::atomic<int>& state_;
    std::optional<audio::TakeAudioStream> stream_;
    std::optional<audio::AudioError> failed_;
};

bool cancel_requested(const ImportServices& services) {
    return services.state->load() == services::kFileImportCancelRequested;
}

// The plain transcription under the main engine's lock, with the bar from `start` to 0.85 and
// the chunk sink over the same part.
std::expected<std::string, std::string> transcribe_plain(std::span<const float> samples, bool diarize,
                                                         const ImportServices& services) {
    // The lock is held until the function returns, so the engine cannot be swapped in its cell
    // during the transcription.
    auto engine = services.main_engine->lock();
    if (!*engine) return std::unexpected(std::string("Engine not initialized"));
    // Both cases end at 0.85: 0.72 + 0.13 after a speaker-label attempt, 0.5 + 0.35 without one.
    // The later start keeps the bar from falling back behind the 0.72 which the branch may already
    // have shown.
    const float start = diarize ? 0.72f : 0.5f;
    const float span = diarize ? 0.13f : 0.35f;
    set_chunk_progress_sink(services.emit, start, 0.85f);
    auto text = (*engine)->transcribe_with_progress(samples, report_transcription_progress(services.emit, start, span));
    // Cleared before the result is looked at, so a failed transcription does not leave the sink
    // set either.
    clear_chunk_progress_sink();
    if (!text) return std::unexpected("Transcription failed: " + text.error());
    return std::move(*text);
}

// Only the spelled words the rendered speaker paragraphs still hold, in their order.
std::vector<std::string> words_found_in(std::vector<std::string> words, std::string_view text) {
    // A plain substring test that respects case: a word also counts as found inside a longer one.
    std::erase_if(words, [&](const std::string& word) { return text.find(word) == std::string_view::npos; });
    return words;
}

// Counts pieces between white space, so "Well, yes" gives 2 and punctuation stays with its word.
std::int64_t count_words(std::string_view text) {
    return static_cast<std::int64_t>(base::text::split_white_space(text).size());
}

Outcome run_import(const ImportRequest& request, const ImportServices& services) {
    emit_transcription_progress(services.emit, 0.1f, "Loading file...");
    ResamplingSink to_16k(*services.state);
    auto decoded = decode_audio_stream(request.path, *services.decoder, to_16k);
    if (!decoded) {
        // A cancel gets its own fixed text without the failure prefix, so the page can tell it
        // from a broken file.
        if (decoded.error().kind == FileImportError::Kind::Cancelled) return std::unexpected(std::string(kImportCancelled));
        return std::unexpected("Failed to import file: " + decoded.error().display());
    }
    const std::uint32_t rate = decoded->sample_rate;
    const std::size_t count = decoded->sample_count;
    // Tested before the stream is finished, so a file without samples gets this answer and not a
    // converter error.
    if (count == 0) return std::unexpected(std::string(kNoAudio));
    // Taken from the decoder's own count and rate, before resampling: 441000 samples at 44100 Hz
    // give 10.0 s.
    const double audio_length_secs = static_cast<double>(count) / static_cast<double>(rate);
    log::info(kAudioFileImportLogTarget, "Loaded {} samples ({:.2f}s) at {} Hz", count,
              audio_length_secs, rate);

    emit_transcription_progress(services.emit, 0.3f, "Processing audio...");
    // The padding depends on the full sample count, so the stream can be closed only once decoding
    // has ended.
    auto resampled = to_16k.finish(audio::import_padding(count, rate));
    if (!resampled) return std::unexpected("Resampling failed: " + resampled.error().text());
    // Refers into `resampled`, which must stay alive while the branch and the engine read the
    // samples.
    const std::vector<float>& samples = *resampled;

    emit_transcription_progress(services.emit, 0.5f, "Transcribing...");
    if (cancel_requested(services)) return std::unexpected(std::string(kImportCancelled));
    // The clock starts after decoding and resampling; the reported duration leaves both out.
    const auto started = std::chrono::steady_clock::now();

    const SpeakerLabelSetup& labels = request.speaker_labels;
    // Starts with the set-up warning; a warning from the branch or from a failed mapping replaces
    // it.
    std::optional<std::string> warning = labels.warning;
    SpeakerLabelBranch branch;
    if (labels.diarize && services.speaker_labels != nullptr) {
        branch = services.speaker_labels->run_branch(samples, request.speaker_count, services.emit);
        if (branch.warning) warning = branch.warning;
    }
    std::vector<SpeakerSegment> segments = std::move(branch.segments);
    std::string transcript = std::move(branch.text);
    // Segments and text count only as a pair. If either is empty the segments are dropped and the
    // whole recording is transcribed plainly, so labels never stand beside a text they do not
    // belong to.
    if (segments.empty() || transcript.empty()) {
        segments.clear();
        auto plain = transcribe_plain(samples, labels.diarize, services);
        if (!plain) return std::unexpected(plain.error());
        transcript = std::move(*plain);
        // Turns are kept only by a branch that ran, so `speaker_labels` is not null here.
        if (branch.kept_turns) {
            auto mapped = services.speaker_labels->map_transcript(transcript, samples.size(), *branch.kept_turns);
            if (!mapped) {
                log::warn(kAudioFileImportLogTarget,
                          "Could not map final imported transcript to detected speaker turns: {}",
                          mapped.error());
                // A failed mapping costs only the labels: the plain transcript goes on with this
                // warning.
                warning = std::string(kSpeakerLabelsNotAdded);
            } else {
                log::info(
                    kAudioFileImportLogTarget,
                    "Mapped final imported transcript into {} speaker segments after ASR fallback",
                    mapped->size());
                segments = std::move(*mapped);
            }
        }
    }
    if (cancel_requested(services)) return std::unexpected(std::string(kImportCancelled));

    emit_transcription_progress(services.emit, 0.88f, "Cleaning transcript...");
    std::optional<std::string_view> edition;
    if (request.edition) edition = *request.edition;
    // Runs on the joined text even when segments exist, because it also yields the spelled words.
    // The last argument is true only when the user asked for no labels, even if labels were asked
    // for and could not be had.
    cleanup::PostprocessResult cleaned = cleanup::postprocess_transcript(
        std::move(transcript), services.cleanup, edition, request.options, kFileCleanupLabel, !labels.labels_requested);
    std::string final_text = std::move(cleaned.text);
    std::vector<std::string> spelled = std::move(cleaned.spelled_words);
    if (!segments.empty()) {
        // With segments, the rendered paragraphs replace the cleaned joined text. The spelled
        // words came from that other text, so those missing from the paragraphs are removed.
        final_text = services.speaker_labels->finish_segments(segments, {request.edition, request.options});
        spelled = words_found_in(std::move(spelled), final_text);
    }
    const auto duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

    // Nothing worth a history record: the import fails and saves nothing, as a silent take does.
    if (!base::text::contains_alphanumeric(final_text))
        return std::unexpected(std::string(kNoSpeechInFile));

    // The last cancel point: past it a cancel request is refused and the result is kept.
    int running = services::kFileImportRunning;
    // Test and change are one atomic step, so a cancel cannot slip in between them. If the state
    // is no longer running, the swap fails and nothing has been saved.
    if (!services.state->compare_exchange_strong(running, services::kFileImportFinishing)) {
        return std::unexpected(std::string(kImportCancelled));
    }
    emit_transcription_progress(services.emit, 1.0f, std::nullopt);

    TranscriptionResult result;
    result.id = new_uuid_v4();
    result.text = std::move(final_text);
    result.duration_ms = duration_ms;
    result.audio_length_secs = audio_length_secs;
    result.created_at = format_utc_time(std::chrono::system_clock::now());
    result.source = import_source(request.path);
    // Moved only after finish_segments() has cleaned them; an empty list leaves the field unset.
    if (!segments.empty()) result.speaker_segments = std::move(segments);
    result.speaker_label_warning = std::move(warning);
    if (!spelled.empty()) result.spelled_words = std::move(spelled);

    // Built from `result`, since `final_text` has been moved from by now.
    TranscriptionRecord record = new_transcription_record(result.id, result.text, result.source,
                                                          static_cast<std::int64_t>(duration_ms), audio_length_secs);
    record.target_app = std::string(kTargetApp);
    // A problem while saving becomes a warning in the result; the finished transcript is still
    // returned.
    result.save_warning = save_to_history(*services.database, request.auto_save, record, "import");
    log::info(kAudioFileImportLogTarget, "File transcription complete in {}ms: {} chars",
              duration_ms, result.text.size());
    // The entry carries the source, length and word count but not the transcript. The callback
    // holds its own share of the database cell and keeps it locked while the work runs.
    append_audit_entry(
        [cell = services.database](const DatabaseWork& work) {
            auto held = cell->lock();
            work(held->get());
        },
        AuditEvent{
            .event_type = "file_import",
            .edition = services.audit_edition ? services.audit_edition() : "general",
            .audio_source = result.source,
            .audio_duration_secs = audio_length_secs,
            .word_count = count_words(result.text),
        });
    return result;
}

}  // namespace

std::string import_source(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // "/music/talk.wav" gives "file:talk.wav". A path ending in a slash has an empty file name,
    // and a name that is not valid UTF-8 could not go into the text fields that take this value.
    if (name.empty() || name == "." || name == ".." || !base::text::is_valid_utf8(name))
        return "file:unknown";
    return "file:" + name;
}

Outcome transcribe_audio_file(const ImportRequest& request, const ImportServices& services) {
    // A named local, so the mark lasts through the whole import and is cleared on each way out,
    // early returns included.
    ImportWorkerMark mark;
    return run_import(request, services);
}

}  // namespace mt::services::file_import
