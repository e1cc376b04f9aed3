// The import's body over real parts (a SQLite file, the clean-up pipeline, a WAV file on disk)
// with a recording engine: progress, cancel points, saving, the audit entry and the
// speaker-label roads through a fake of their interface.
#include "services/file_import/audio_file_import.h"

#include "services/session/file_import_state.h"
#include "services/cleanup/database_cleanup_store.h"
#include "services/correction/vocabulary_correction_stages.h"
#include "services/database/database.h"
#include "services/engines/chunk_progress.h"
#include "services/engines/engine_host.h"
#include "services/engines/engine_links.h"
#include "services/file_import/import_worker_mark.h"
#include "services/history/audit_edition.h"
#include "services/takes/history_save.h"
#include "services/takes/scripted_take_engine.h"
#include "services/transcripts/transcription_result.h"
#include "support/fixture_lexicon.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace mt::testing {
namespace {

namespace fi = services::file_import;
using DatabaseCell = std::shared_ptr<base::Guarded<std::shared_ptr<services::Database>>>;

// Runs while the file's globals are initialised, ahead of the fixture; the result is kept so that
// the fixture's constructor can report a failed install.
const bool g_lexicon = mt::test::install_fixture_lexicon();

// The returned function owns a share of the cell and holds its lock for as long as the work runs.
// The pointer it passes is null while the cell holds no database, and must not be kept after the
// work returns, since the lock is gone by then.
services::correction::DatabaseSlotAccess slot_access(const DatabaseCell& cell) {
    return [cell](const std::function<void(services::Database*)>& work) {
        auto held = cell->lock();
        work(held->get());
    };
}

// A mono 16-bit WAV of `seconds` of a quiet ramp at `rate`.
std::string wav_file(std::uint32_t rate, double seconds) {
    // Cut to whole frames; 0 seconds gives 0 frames, and so a 44-byte file of headers with an
    // empty data chunk.
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::string out = "RIFF";
    // Appends the low `bytes` bytes of the value, lowest first, as WAV fields need: 44100 is
    // 0xAC44, so four bytes come out as 44 AC 00 00.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // Counts what follows this field: 36 bytes of headers plus two bytes a frame, so 44100 frames
    // give 88236.
    put(36 + frames * 2, 4);
    out += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    out += "data";
    put(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) put(static_cast<std::uint16_t>((i % 200) * 10), 2);
    return out;
}

// Answers with what the test has put in its public fields, whatever the arguments are. Untouched,
// it is ready, prepares without error and maps a transcript to an empty list, which counts as
// success.
class FakeSpeakerLabels final : public fi::ImportSpeakerLabels {
  public:
    bool is_ready = true;
    std::expected<void, std::string> prepared;
    fi::SpeakerLabelBranch branch;
    std::expected<std::vector<services::SpeakerSegment>, std::string> mapped = std::vector<services::SpeakerSegment>();
    int branch_runs = 0;

    bool ready() override { return is_ready; }
    std::expected<void, std::string> prepare() override { return prepared; }
    fi::SpeakerLabelBranch run_branch(std::span<const float>, std::optional<std::uint32_t>,
                                      const services::EventEmitter&) override {
        ++branch_runs;
        return branch;
    }
    std::expected<std::vector<services::SpeakerSegment>, std::string> map_transcript(
        std::string_view, std::size_t, const std::vector<services::SpeakerTurn>&) override {
        return mapped;
    }
    // Leaves the segments unchanged and ignores the clean-up, so a test can predict the text:
    // "hello" from speaker 1 becomes "Speaker 1:", a line break, "hello" and a blank line.
    std::string finish_segments(std::vector<services::SpeakerSegment>& segments, const fi::SegmentCleanup&) override {
        std::string out;
        for (const auto& s : segments) out += "Speaker " + std::to_string(s.speaker) + ":\n" + s.text + "\n\n";
        return out;
    }
};

class AudioFileImportTest : public ::testing::Test {
  protected:
    // The cell is still empty when the store and the correction get their access to it; the body
    // fills it afterwards, and each access looks into the cell anew. A fatal assertion cannot be
    // used in a constructor, so a failed open is recorded and the check on `opened` keeps the
    // error from being used as a database.
    AudioFileImportTest() : store_(slot_access(database_)), correction_(slot_access(database_)) {
        EXPECT_TRUE(g_lexicon);
        services::reset_current_edition_for_tests();
        auto opened = services::open_database_file((folder_.path() / "marrowtindle.db").string(), false);
        EXPECT_TRUE(opened.has_value());
        if (opened) database_->set(*opened);
        main_engine_->set(engine_);
        // The links are global to the process. The cancel link reads the same atomic that
        // services() hands to the import as its state, so one store by a test is seen both by the
        // engine side and by the import's own cancel points.
        services::install_engine_links({
            .this_thread_is_import_worker = fi::is_file_import_worker,
            .import_cancel_requested =
                [] {
                    return services::file_import_state.load() ==
                           services::kFileImportCancelRequested;
                },
        });
        // A successful import leaves the state at finishing, so a test that imports again after
        // one must set it back to running first.
        services::file_import_state.store(services::kFileImportRunning);
        write_file(folder_.path() / "visit 3.wav", wav_file(44100, 1.0));
    }
    // State and links outlive the fixture, so both are put back here; otherwise the next test
    // would start with this one's cancel state and callbacks.
    ~AudioFileImportTest() override {
        services::file_import_state.store(services::kFileImportIdle);
        services::install_engine_links({});
    }

    fi::ImportServices services() {
        return {
            .decoder = decoder_.get(),
            .main_engine = main_engine_,
            .database = database_,
            .cleanup = {.store = &store_, .corrections = &correction_.stages()},
            .emit =
                [this](std::string_view name, const nlohmann::ordered_json& payload) {
                    {
                        // The lock covers the append alone and is released before on_event runs.
                        // The mutex is not recursive, so a hook that read the events through
                        // progress_steps() under it would deadlock.
                        std::lock_guard lock(mutex_);
                        events_.emplace_back(std::string(name), payload);
                    }
                    if (on_event) on_event(payload);
                },
            .speaker_labels = &labels_,
            .audit_edition = [] { return std::string("general"); },
            .state = &services::file_import_state,
        };
    }
    // The speaker-label decision is taken here, while the request is built, so a test must set
    // `is_ready` and `prepared` on the fake before this call. The branch and mapping answers may
    // be set up to the run itself.
    fi::ImportRequest request(bool labels = false) {
        return {.path = folder_.path() / "visit 3.wav",
                .options = {},
                .speaker_labels = fi::decide_speaker_labels(labels, &labels_),
                .auto_save = true,
                .speaker_count = std::nullopt,
                .edition = std::nullopt};
    }
    std::expected<services::TranscriptionResult, std::string> run(const fi::ImportRequest& in) {
        // On a thread of its own, as the blocking pool runs it: the worker mark must not leak.
        auto result = std::async(std::launch::async, [&] { return fi::transcribe_audio_file(in, services()); }).get();
        EXPECT_FALSE(fi::is_file_import_worker());
        return result;
    }
    // Keeps the progress events in the order they went out and drops the chunk events. The
    // payloads are ordered JSON, so comparing the dumped text checks the key order as well as the
    // values.
    std::vector<std::string> progress_steps() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> steps;
        for (const auto& [name, payload] : events_) {
            if (name == "transcription-progress") steps.push_back(payload.dump());
        }
        return steps;
    }
    // A statement that fails marks the test as failed and gives an empty list, so a check that
    // there are no rows cannot pass on broken SQL.
    std::vector<std::string> column(const std::string& sql) {
        auto held = database_->lock();
        auto values = (*held)->query_text_values(sql);
        EXPECT_TRUE(values.has_value()) << sql;
        return values ? *values : std::vector<std::string>{};
    }

    // Declared first and so destroyed last, after the members that hold the database inside it.
    TemporaryFolder folder_;
    std::unique_ptr<platform::MediaDecoder> decoder_ = platform::make_media_decoder();
    // Must stay above store_ and correction_: members are initialised in the order of declaration,
    // and both copy this pointer.
    DatabaseCell database_ = std::make_shared<base::Guarded<std::shared_ptr<services::Database>>>();
    std::shared_ptr<services::EngineSlot> main_engine_ = std::make_shared<services::EngineSlot>();
    std::shared_ptr<ScriptedTakeEngine> engine_ = std::make_shared<ScriptedTakeEngine>();
    services::cleanup::DatabaseCleanupStore store_;
    services::correction::VocabularyCorrection correction_;
    FakeSpeakerLabels labels_;
    // Runs on the import's thread as each event goes out.
    std::function<void(const nlohmann::ordered_json&)> on_event;
    // Guards events_, which the import's thread appends to and the test's thread reads.
    std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

TEST_F(AudioFileImportTest, ImportsSavesAndAuditsWithItsProgressSteps) {
    // The transcription owns the bar from 0.5 to 0.85, so the engine's own 0.5 must show as 0.5 +
    // 0.5 * 0.35 = 0.675.
    engine_->progress_steps = {{0.5f, "half"}};
    // Reports a chunk from inside the decode, while the import's chunk sink is in place, to
    // produce the transcription-chunk event looked for below.
    engine_->during_decode = [&] {
        services::ChunkPlan plan = services::make_chunk_plan({16000, 16000}, 1.0f);
        services::report_chunk_start(plan, 0);
        services::report_chunk_progress(plan, 0);
    };
    auto result = run(request());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "Hello world");
    EXPECT_EQ(result->source, "file:visit 3.wav");
    EXPECT_DOUBLE_EQ(result->audio_length_secs, 1.0);
    EXPECT_FALSE(result->save_warning.has_value());
    EXPECT_FALSE(result->speaker_label_warning.has_value());
    // A second at 44.1 kHz with a second of padding reaches the engine at 16 kHz.
    EXPECT_NEAR(static_cast<double>(engine_->samples_seen.load()), 24000.0, 200.0);
    // The steps are floats that JSON widens to doubles, so 0.1f prints as 0.10000000149011612
    // while 0.5 and 1.0 print exactly. The last step carries a null text.
    EXPECT_EQ(progress_steps(), (std::vector<std::string>{
                                    R"({"progress":0.10000000149011612,"partial_text":"Loading file..."})",
                                    R"({"progress":0.30000001192092896,"partial_text":"Processing audio..."})",
                                    R"({"progress":0.5,"partial_text":"Transcribing..."})",
                                    R"({"progress":0.675000011920929,"partial_text":"half"})",
                                    R"({"progress":0.8799999952316284,"partial_text":"Cleaning transcript..."})",
                                    R"({"progress":1.0,"partial_text":null})",
                                }));
    {
        std::lock_guard lock(mutex_);
        auto chunk = std::find_if(events_.begin(), events_.end(), [](const auto& e) { return e.first == "transcription-chunk"; });
        ASSERT_NE(chunk, events_.end());
        // The expected values are floats for the same reason: 0.85f widens to 0.8500000238418579,
        // which is not equal to the double 0.85.
        EXPECT_EQ(chunk->second["floor"], 0.5f);
        EXPECT_EQ(chunk->second["ceil"], 0.85f);
    }
    EXPECT_FALSE(services::has_chunk_progress_sink());
    EXPECT_EQ(services::file_import_state.load(), services::kFileImportFinishing);
    // The columns are joined into one text because column() returns one value a row. In SQLite a
    // NULL in one of them makes the whole text NULL, so a missing field cannot go unnoticed.
    EXPECT_EQ(column("SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions"),
              std::vector<std::string>{result->id + "|Hello world|file:visit 3.wav|Marrowtindle"});
    EXPECT_EQ(column("SELECT event_type || '|' || audio_source || '|' || word_count FROM audit_log"),
              std::vector<std::string>{"file_import|file:visit 3.wav|2"});
    const auto json = nlohmann::json::parse(services::transcription_result_json(*result));
    EXPECT_EQ(json.size(), 6u);
}

TEST_F(AudioFileImportTest, CancelAtAChunkBoundaryEndsWithoutARecord) {
    // The engine stops between chunks where the links say the import was cancelled.
    engine_->during_decode = [&] {
        services::file_import_state.store(services::kFileImportCancelRequested);
        // The answer is chosen inside the hook, so the test relies on the engine reading it after
        // the hook has run. If the links did not report the cancel, the engine would answer with
        // text and the import would go on to succeed.
        engine_->answer = services::import_cancelled_on_this_thread()
                              ? std::unexpected(std::string(services::kImportCancelled))
                              : services::EngineResult<std::string>(std::string("kept going"));
    };
    auto result = run(request());
    // A cancel that comes back from the engine is wrapped like other engine errors; one noticed at
    // the import's own cancel points, as in the next test, comes without the prefix.
    EXPECT_EQ(result.error(), "Transcription failed: Import cancelled.");
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    EXPECT_TRUE(column("SELECT id FROM audit_log").empty());
    EXPECT_FALSE(services::has_chunk_progress_sink());
}

TEST_F(AudioFileImportTest, CancelPointsBeforeAndAfterTheTranscription) {
    // Before the transcription: the engine is never asked.
    services::file_import_state.store(services::kFileImportCancelRequested);
    EXPECT_EQ(run(request()).error(), "Import cancelled.");
    EXPECT_EQ(engine_->progress_calls, 0);
    // During the decode of a single chunk: the point after the transcription ends it before
    // the clean-up.
    services::file_import_state.store(services::kFileImportRunning);
    // The engine still answers with its normal text here, so nothing but the import's own check
    // after the transcription can stop the run.
    engine_->during_decode = [] {
        services::file_import_state.store(services::kFileImportCancelRequested);
    };
    EXPECT_EQ(run(request()).error(), "Import cancelled.");
    // Events of both runs are in the list, but the last one belongs to the second: it stopped at
    // the transcription step and never announced the clean-up.
    EXPECT_EQ(progress_steps().back(), R"({"progress":0.5,"partial_text":"Transcribing..."})");
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
}

TEST_F(AudioFileImportTest, CancelDuringCleanupFinishesTheCleanupThenLosesAtTheLastPoint) {
    bool accepted = false;
    on_event = [&](const nlohmann::ordered_json& payload) {
        if (payload["partial_text"] != "Cleaning transcript...") return;
        // Set anew for each event, because a failed exchange overwrites the expected value with
        // the state it found.
        int running = services::kFileImportRunning;
        accepted = services::file_import_state.compare_exchange_strong(
            running, services::kFileImportCancelRequested);
    };
    EXPECT_EQ(run(request()).error(), "Import cancelled.");
    // The request was taken while the import was still running, so the import has to honour it
    // even though the transcript is complete: neither a history row nor an audit entry may follow.
    EXPECT_TRUE(accepted);
    EXPECT_EQ(progress_steps().back(), R"({"progress":0.8799999952316284,"partial_text":"Cleaning transcript..."})");
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    EXPECT_TRUE(column("SELECT id FROM audit_log").empty());
}

TEST_F(AudioFileImportTest, ALateCancelIsRefusedOnceTheImportIsFinishing) {
    auto result = run(request());
    ASSERT_TRUE(result.has_value());
    // The exchange goes through from running alone. The finished import has moved the state to
    // finishing, so the cancel is refused and the saved row stays.
    int running = services::kFileImportRunning;
    EXPECT_FALSE(services::file_import_state.compare_exchange_strong(
        running, services::kFileImportCancelRequested));
    EXPECT_EQ(column("SELECT source FROM transcriptions"), std::vector<std::string>{"file:visit 3.wav"});
}

TEST_F(AudioFileImportTest, AutoSaveOffAndAFailedSave) {
    LogCapture log(folder_.path() / "run.log");
    auto in = request();
    in.auto_save = false;
    auto result = run(in);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->save_warning.has_value());
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    // The audit entry does not depend on auto-save: the import is logged though no history row
    // exists.
    EXPECT_EQ(column("SELECT event_type FROM audit_log"), std::vector<std::string>{"file_import"});
    EXPECT_TRUE(log.has_message("Auto-save is off, not writing this import to history"));

    {
        // The trigger aborts inserts into the history table alone, so the save fails while the
        // audit table can still be written. The block releases the cell before the import needs
        // it.
        auto held = database_->lock();
        ASSERT_TRUE((*held)->execute("CREATE TRIGGER full BEFORE INSERT ON transcriptions "
                                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }
    services::file_import_state.store(services::kFileImportRunning);
    result = run(request());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "Hello world");
    EXPECT_EQ(result->save_warning, std::string(services::kSaveWarning));
    EXPECT_EQ(column("SELECT event_type FROM audit_log"), (std::vector<std::string>{"file_import", "file_import"}));
    const auto json = nlohmann::ordered_json::parse(services::transcription_result_json(*result));
    // Ordered JSON keeps the order of the text, so this also checks that the warning is the
    // reply's last field.
    EXPECT_EQ(json.back(), std::string(services::kSaveWarning));
}

TEST_F(AudioFileImportTest, FailuresEndWithTheirSentences) {
    auto in = request();
    in.path = folder_.path() / "visit.mp4";
    write_file(in.path, "x");
    EXPECT_EQ(run(in).error(),
              "Failed to import file: .mp4 files cannot be transcribed. Use WAV, MP3, M4A, FLAC, OGG or AAC.");
    // Before, audio that gave no words, or a file with no audio at all, saved an empty record.
    for (const char* silent : {"", " . "}) {
        // The engine succeeds in both cases; a text of nothing but spaces and punctuation counts
        // as no speech just as an empty one does.
        engine_->answer = std::string(silent);
        EXPECT_EQ(run(request()).error(), "No speech detected in recording") << silent;
    }
    in.path = folder_.path() / "empty.wav";
    write_file(in.path, wav_file(44100, 0.0));
    EXPECT_EQ(run(in).error(), "Failed to import file: the file holds no audio.");
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    engine_->answer = std::unexpected(std::string("decoder exploded"));
    EXPECT_EQ(run(request()).error(), "Transcription failed: decoder exploded");
    // The scripted answer is still the error from above, so the different message shows that the
    // missing engine is noticed before a transcription is tried.
    main_engine_->set(nullptr);
    EXPECT_EQ(run(request()).error(), "Engine not initialized");
    EXPECT_TRUE(column("SELECT id FROM audit_log").empty());
}

TEST_F(AudioFileImportTest, SpeakerLabelSetupDecidesTheWarning) {
    labels_.is_ready = false;
    auto setup = fi::decide_speaker_labels(true, &labels_);
    // Labels stay marked as requested although none will be made; the warning tells the user why.
    EXPECT_FALSE(setup.diarize);
    EXPECT_TRUE(setup.labels_requested);
    EXPECT_EQ(setup.warning, std::string(fi::kSpeakerLabelsNotSetUp));
    labels_.is_ready = true;
    labels_.prepared = std::unexpected(std::string("  \n"));
    EXPECT_EQ(fi::decide_speaker_labels(true, &labels_).warning, std::string(fi::kSpeakerLabelsNotAdded));
    // The reason is trimmed and joined to the fixed suffix. The blank reason above leaves nothing
    // after trimming, so the general warning is used instead.
    labels_.prepared = std::unexpected(std::string(" Model missing \n"));
    EXPECT_EQ(fi::decide_speaker_labels(true, &labels_).warning,
              "Model missing; Your transcript is still available without speaker labels.");
    labels_.prepared = {};
    setup = fi::decide_speaker_labels(true, &labels_);
    EXPECT_TRUE(setup.diarize);
    EXPECT_FALSE(setup.warning.has_value());
    EXPECT_FALSE(fi::decide_speaker_labels(false, &labels_).labels_requested);

    // Not set up: the plain transcript with the warning, the branch never runs.
    labels_.is_ready = false;
    auto result = run(request(true));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->speaker_label_warning, std::string(fi::kSpeakerLabelsNotSetUp));
    EXPECT_EQ(labels_.branch_runs, 0);
    EXPECT_FALSE(result->speaker_segments.has_value());
}

TEST_F(AudioFileImportTest, SpeakerLabelRoadsSkipOrMapThePlainTranscription) {
    // Segments with text: no plain transcription; the rendered paragraphs are the text.
    labels_.branch.segments = {{"hello", 1}, {"world", 2}};
    labels_.branch.text = "hello world";
    auto result = run(request(true));
    ASSERT_TRUE(result.has_value()) << result.error();
    // The branch already brought text, so the main engine is not asked. The result's text comes
    // from finish_segments(), not from the branch's own "hello world".
    EXPECT_EQ(engine_->progress_calls, 0);
    EXPECT_EQ(result->text, "Speaker 1:\nhello\n\nSpeaker 2:\nworld\n\n");
    ASSERT_TRUE(result->speaker_segments.has_value());
    EXPECT_EQ(result->speaker_segments->size(), 2u);

    // Turns kept: the plain transcription runs in its later part of the bar, then the mapping.
    services::file_import_state.store(services::kFileImportRunning);
    // Drops the first run's events, so the search below can find nothing but steps of the second.
    events_.clear();
    engine_->progress_steps = {{1.0f, "done"}};
    // No segments but kept turns: this sends the import through the plain transcription and then
    // map_transcript(), whose answer is set on the next line.
    labels_.branch = {.segments = {}, .text = {}, .kept_turns = std::vector<services::SpeakerTurn>{{0, 500, 1}}};
    labels_.mapped = std::vector<services::SpeakerSegment>{{"Hello world", 1}};
    result = run(request(true));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(engine_->progress_calls, 1);
    EXPECT_EQ(result->text, "Speaker 1:\nHello world\n\n");
    // The engine's 1.0 lands on the top of the transcription's range, 0.85, still below the
    // clean-up step at 0.88.
    const auto steps = progress_steps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), R"({"progress":0.8500000238418579,"partial_text":"done"})"),
              steps.end());

    // A mapping that fails keeps the plain transcript with the warning.
    services::file_import_state.store(services::kFileImportRunning);
    // The branch still holds the turns of the run before, so the same road is taken up to the
    // mapping. The mapping's own reason does not reach the result; the general warning does.
    labels_.mapped = std::unexpected(std::string("no words"));
    result = run(request(true));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "Hello world");
    EXPECT_EQ(result->speaker_label_warning, std::string(fi::kSpeakerLabelsNotAdded));
    EXPECT_FALSE(result->speaker_segments.has_value());
}

TEST(ImportSource, IsTheFileNameWithoutItsFolder) {
    EXPECT_EQ(fi::import_source("/home/ann/private/visit 3.mp3"), "file:visit 3.mp3");
    // A path that ends in a slash has no file name, and the bytes in the next case are not valid
    // UTF-8; both fall back to "unknown".
    EXPECT_EQ(fi::import_source("/home/ann/"), "file:unknown");
    EXPECT_EQ(fi::import_source(std::string("/tmp/\xff\xfe.wav")), "file:unknown");
}

}  // namespace
}  // namespace mt::testing
