/*
 * Runs the import of one audio file from start to finish within the calling command.
 * transcribe_file takes a process-wide lock and marks the import as running; run_holding_lock then
 * readies the engine, checks the dictionary and hands a request and a set of services to the
 * import body. That body reaches the speaker and main engines through the ProgramSpeakerLabels
 * adapter. The outcome and a possible cancel request meet again in transcribe_file, which picks
 * the final error and returns the state to idle.
 */
#include "app/wiring/file_import_wiring.h"

#include "app/wiring/speaker_label_wiring.h"
#include "app/wiring/engine_wiring.h"
#include "services/session/file_import_state.h"
#include "services/session/live_settings.h"
#include "app/wiring/take_finisher_wiring.h"
#include "base/logging.h"
#include "app/wiring/dictionary_wiring.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/engines/engine_host.h"
#include "services/engines/engine_links.h"
#include "services/engines/engine_reload.h"
#include "services/file_import/audio_decoding.h"
#include "services/file_import/audio_file_import.h"
#include "services/history/audit_edition.h"
#include "services/speaker_labels/speaker_mapping.h"
#include "services/speaker_labels/speaker_segment_cleanup.h"

#include <mutex>

namespace mt::app {
namespace {

namespace fi = services::file_import;
constexpr std::string_view kFileImportWiringLogTarget = fi::kTranscriptionLogTarget;

// The speaker labels of the running program: the speaker-label engine and the main engine of
// the application state, and the program's clean-up stages for the segments.
class ProgramSpeakerLabels final : public fi::ImportSpeakerLabels {
  public:
    // Keeps only a reference to app; run_holding_lock makes one of these on its stack for a single
    // import.
    explicit ProgramSpeakerLabels(AppHandle& app) : app_(app) {}
    bool ready() override { return speaker_labels_ready(app_); }
    std::expected<void, std::string> prepare() override { return prepare_diarization_engine(app_); }
    fi::SpeakerLabelBranch run_branch(std::span<const float> samples, std::optional<std::uint32_t> speaker_count,
                                      const services::EventEmitter& emit) override {
        return fi::run_speaker_label_branch(samples, speaker_count, emit, *app_.state->speaker_label_engine,
                                            *app_.state->main_engine);
    }
    std::expected<std::vector<services::SpeakerSegment>, std::string> map_transcript(
        std::string_view text, std::size_t sample_count, const std::vector<services::SpeakerTurn>& turns) override {
        return services::map_transcript_to_speaker_turns(text, sample_count, turns);
    }
    std::string finish_segments(std::vector<services::SpeakerSegment>& segments,
                                const fi::SegmentCleanup& cleanup) override {
        // An absent edition is passed on as absent, not as an empty name.
        std::optional<std::string_view> edition;
        if (cleanup.edition) edition = *cleanup.edition;
        return services::clean_speaker_transcript(segments, program_cleanup_services(app_), edition,
                                                  cleanup.options, false);
    }

  private:
    AppHandle& app_;
};

// One lock for the whole process, made on the first call. A second import waits for it rather than
// being refused.
std::mutex& file_import_lock() {
    static std::mutex lock;
    return lock;
}

// Made at the first import and reused by later ones. The import services hold just its address,
// which stays valid because the decoder is static.
const platform::MediaDecoder& media_decoder() {
    static const std::unique_ptr<platform::MediaDecoder> decoder = platform::make_media_decoder();
    return *decoder;
}

// Must run with the import lock held, since it changes process-wide state. A failed engine reload
// or dictionary check returns before the import body is called.
std::expected<services::TranscriptionResult, std::string> run_holding_lock(AppHandle& app,
                                                                           const FileImportArguments& arguments) {
    // Three switches come from the caller, while extra formatting follows the program's language
    // setting and is on only for English.
    const services::cleanup::PostprocessOptions options{
        .remove_fillers = arguments.remove_fillers,
        .auto_punctuate = arguments.auto_punctuate,
        .snippet_expansion = arguments.snippet_expansion,
        .extra_formatting = services::language_is_english(*app.state),
    };
    const auto host = engine_host(app);
    if (auto reloaded = services::reload_engine(*host); !reloaded) {
        return std::unexpected(reloaded.error());
    }
    // Comes after the reload, so a failed reload does not count as a use of the engine.
    services::mark_engine_used(*host);
    auto edition = recover_edition_dictionary(app, std::nullopt, "transcribe_file");
    if (!edition) return std::unexpected(edition.error());
    // Compares two optionals: "healthcare" gives true, while another edition or none at all gives
    // false. Setting it on each import that gets this far keeps an earlier take's value from
    // carrying over.
    services::cleanup::set_is_healthcare_take(*edition == std::optional<std::string>("healthcare"));

    // The request and the services may both point to this local object, so neither can be used
    // after this function returns.
    ProgramSpeakerLabels speaker_labels(app);
    const fi::ImportRequest request{
        .path = arguments.file_path,
        .options = options,
        .speaker_labels = fi::decide_speaker_labels(arguments.speaker_diarization, &speaker_labels),
        .auto_save = arguments.auto_save,
        .speaker_count = arguments.speaker_count,
        .edition = *edition,
    };
    const fi::ImportServices services{
        .decoder = &media_decoder(),
        .main_engine = app.state->main_engine,
        .database = app.state->database,
        .cleanup = program_cleanup_services(app),
        .emit = [&app](std::string_view event,
                       const nlohmann::ordered_json& payload) { app.emit_ordered(event, payload); },
        .speaker_labels = &speaker_labels,
        .audit_edition = [] { return services::current_edition(); },
        .state = &services::file_import_state,
    };
    // The command already runs as a blocking job: the body runs on its thread.
    try {
        return fi::transcribe_audio_file(request, services);
    } catch (const std::exception& e) {
        // An exception that went further would skip the line in transcribe_file that sets the
        // state back to idle. One that says "disk full" becomes the error "Task failed: disk
        // full".
        return std::unexpected(fmt::format("Task failed: {}", e.what()));
    }
}

}  // namespace

std::expected<services::TranscriptionResult, std::string> transcribe_file(AppHandle& app,
                                                                          const FileImportArguments& arguments) {
    // Logs the length of the path in bytes, not the path itself.
    log::info(kFileImportWiringLogTarget, "Transcribing file ({} chars of path)",
              arguments.file_path.size());
    // Taken before the state is set: otherwise a waiting import would write "running" over a
    // cancel request meant for the import still at work.
    std::lock_guard held(file_import_lock());
    services::file_import_state.store(services::kFileImportRunning);
    auto outcome = run_holding_lock(app, arguments);
    // Reads the last state and resets it in one atomic step, so a cancel request cannot fall
    // between the two and be lost unseen.
    const int was = services::file_import_state.exchange(services::kFileImportIdle);
    // A cancel request replaces the error only if the import failed. When the request came too
    // late to stop the work, the finished transcription is still returned.
    if (was == services::kFileImportCancelRequested && !outcome)
        return std::unexpected(std::string(services::kImportCancelled));
    return outcome;
}

}  // namespace mt::app
