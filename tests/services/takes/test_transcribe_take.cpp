// The finishing run of a take: both decoding roads, the engine wait, the checks on the decoded
// text, command takes, clean-up, saving and the audit entry.
#include "finishing_run_fixture.h"

#include "services/engines/chunk_progress.h"
#include "services/history/audit_edition.h"
#include "services/takes/take_postprocess.h"
#include "support/log_capture.h"

#include <future>

namespace mt::testing {
namespace {

using services::transcribe_take;
using std::chrono::milliseconds;

std::vector<std::int64_t> waiting_times(const std::vector<SentEvent>& events) {
    std::vector<std::int64_t> at;
    for (const SentEvent& event : events) {
        // The name is tested first because a const nlohmann json must not be indexed with a key it
        // lacks, and other events need not carry partial_text.
        if (event.name == "transcription-progress" &&
            event.payload["partial_text"] == services::kWaitingForEngineText) {
            at.push_back(event.at_ms);
        }
    }
    return at;
}

// Ranges are compared as text with full double digits: 0.1f widened to double prints as
// 0.10000000149011612, so the expected strings have to be written that way too.
std::vector<std::string> chunk_ranges(const std::vector<SentEvent>& events) {
    std::vector<std::string> ranges;
    for (const SentEvent& event : events) {
        if (event.name == "transcription-chunk") {
            ranges.push_back(event.payload["floor"].dump() + "-" + event.payload["ceil"].dump());
        }
    }
    return ranges;
}

// Two chunks' start records and the completion record, as a chunked decode sends them.
void report_two_chunks() {
    // Two chunks of 16,000 samples. The four calls that follow make three transcription-chunk
    // events, since the first chunk's progress call sends none of its own; the range tests count
    // on exactly three.
    services::ChunkPlan plan = services::make_chunk_plan({16000, 16000}, 1.0f);
    services::report_chunk_start(plan, 0);
    services::report_chunk_progress(plan, 0);
    services::report_chunk_start(plan, 1);
    services::report_chunk_progress(plan, 1);
}

TEST_F(FinishingRunTest, HotkeyRoadDecodesWithTheChunkSinkAndSavesTheTake) {
    engine_->during_decode = [] { report_two_chunks(); };
    auto result = transcribe_take(input(true), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(engine_->long_calls, 1);
    EXPECT_EQ(engine_->progress_calls, 0);
    // The half second of padding reaches the engine's input; the trim keeps it since the
    // scripted detector calls every frame voiced.
    EXPECT_EQ(engine_->samples_seen, 24000u);
    EXPECT_EQ(chunk_ranges(events()), (std::vector<std::string>(3, "0.10000000149011612-0.9700000286102295")));
    EXPECT_FALSE(services::has_chunk_progress_sink());
    EXPECT_EQ(result->text, "Hello world");
    EXPECT_EQ(result->source, "system_hotkey");
    EXPECT_FALSE(result->streamed_text.has_value());
    EXPECT_FALSE(result->save_warning.has_value());
    // Comparing with a one-element list also proves that there is a single row. In SQL a NULL
    // joined with || makes the whole string NULL, so none of the listed columns may be missing.
    EXPECT_EQ(column("SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions"),
              std::vector<std::string>{result->id + "|Hello world|system_hotkey|Notes"});
    EXPECT_EQ(column("SELECT event_type || '|' || audio_source || '|' || word_count FROM audit_log"),
              std::vector<std::string>{"transcription_complete|system_hotkey|2"});
    EXPECT_EQ(progress_steps(), (std::vector<std::string>{"0.10000000149011612|Finalizing transcription...",
                                                          "1.0|null"}));
}

TEST_F(FinishingRunTest, WindowRoadReportsEngineProgressInItsPartOfTheBar) {
    engine_->progress_steps = {{0.5f, "half way"}};
    engine_->during_decode = [] { report_two_chunks(); };
    auto result = transcribe_take(input(false), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(engine_->progress_calls, 1);
    EXPECT_EQ(result->source, "microphone");
    // The engine's 0.5 is sent as 0.5, which is also the middle of this road's 0.15 to 0.85 range:
    // 0.15 + 0.5 * 0.7.
    EXPECT_EQ(progress_steps(), (std::vector<std::string>{"0.10000000149011612|Finalizing transcription...",
                                                          "0.15000000596046448|Transcribing...",
                                                          "0.5|half way", "1.0|null"}));
    EXPECT_EQ(chunk_ranges(events()), (std::vector<std::string>(3, "0.15000000596046448-0.8500000238418579")));
}

TEST_F(FinishingRunTest, EngineErrorsAndAnEmptySlotEndTheRunAndRemoveTheSink) {
    engine_->answer = std::unexpected(std::string("decoder exploded"));
    // Both roads are run because each makes its own kind of engine call, and the sink has to go
    // after a failure too, or it would outlive the run it reports for.
    for (bool hotkey : {true, false}) {
        auto result = transcribe_take(input(hotkey), services_);
        EXPECT_EQ(result.error(), "Transcription failed: decoder exploded");
        EXPECT_FALSE(services::has_chunk_progress_sink());
    }
    main_engine_->set(nullptr);
    for (bool hotkey : {true, false}) EXPECT_EQ(transcribe_take(input(hotkey), services_).error(), "Engine not initialized");
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    EXPECT_TRUE(column("SELECT id FROM audit_log").empty());
}

TEST_F(FinishingRunTest, HotkeyRoadWaitsForABusyEngineAndSaysSoAtOneFiveAndTenSeconds) {
    EngineHolder holder(*main_engine_);
    // The hook is called as the run sleeps and goes by the time in tasks_, so the engine comes
    // free at 12 s: after the notice at 10 s and before the one due at 15 s.
    tasks_.on_sleep = [&](std::chrono::nanoseconds) {
        if (tasks_.now() - started_ >= milliseconds(12'000)) holder.release();
    };
    auto result = std::async(std::launch::async, [&] { return transcribe_take(input(true), services_); }).get();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(waiting_times(events()), (std::vector<std::int64_t>{1'000, 5'000, 10'000}));
    const auto steps = progress_steps();
    ASSERT_GE(steps.size(), 2u);
    // The last step is the finished one, so this is the step before it: once the engine is free,
    // the finalizing text has to replace the waiting text.
    EXPECT_EQ(steps[steps.size() - 2], "0.10000000149011612|Finalizing transcription...");
    EXPECT_EQ(engine_->long_calls, 1);
}

TEST_F(FinishingRunTest, HotkeyRoadGivesUpAfterFifteenMinutes) {
    EngineHolder holder(*main_engine_);
    LogCapture log(folder_.path() / "run.log");
    auto result = std::async(std::launch::async, [&] { return transcribe_take(input(true), services_); }).get();
    EXPECT_EQ(result.error(), services::kEngineBusyTooLong);
    EXPECT_EQ(engine_->long_calls, 0);
    const auto waits = waiting_times(events());
    // One notice at 1 s plus 895 / 5 = 179 more; at 900 s the run gives up instead of sending
    // another.
    ASSERT_EQ(waits.size(), 180u);  // 1 s, then every 5 s up to 895 s
    EXPECT_EQ(waits.back(), 895'000);
    // Giving up and being cancelled return the same error, so the cancelled flag in the log is
    // what tells them apart.
    EXPECT_TRUE(log.has_message("System stop: engine still busy after 900000ms (cancelled=false)"));
    EXPECT_TRUE(column("SELECT id FROM audit_log").empty());
}

TEST_F(FinishingRunTest, CancelEndsTheWaitWithinOneCancelStep) {
    EngineHolder holder(*main_engine_);
    tasks_.on_sleep = [&](std::chrono::nanoseconds) {
        if (tasks_.now() - started_ >= milliseconds(3'000)) cancel_->store(true);
    };
    auto result = std::async(std::launch::async, [&] { return transcribe_take(input(true), services_); }).get();
    EXPECT_EQ(result.error(), services::kEngineBusyTooLong);
    // Adding up the sleeps bounds the reaction time: a single sleep much longer than
    // kCancelCheckStep could carry the total past 3 s plus one step.
    std::chrono::nanoseconds slept{0};
    for (auto sleep : tasks_.sleeps()) slept += sleep;
    EXPECT_GE(slept, milliseconds(3'000));
    EXPECT_LE(slept, milliseconds(3'000) + services::kCancelCheckStep);
}

TEST_F(FinishingRunTest, WindowRoadWaitsForTheEngineWithoutALimit) {
    auto holder = std::make_unique<EngineHolder>(*main_engine_);
    std::promise<void> transcribing;
    auto run_input = input(false);
    auto emit = run_input.emit;
    // Passes each event on to the fixture's own callback, so events() still works, and signals
    // when the run reaches the transcribing step. That text must be sent only once, as a second
    // set_value would throw std::future_error.
    run_input.emit = [&, emit](std::string_view name, const nlohmann::ordered_json& payload) {
        emit(name, payload);
        if (payload["partial_text"] == services::kTranscribingText) transcribing.set_value();
    };
    cancel_->store(true);  // the window road never looks at it
    auto run = std::async(std::launch::async, [&] { return transcribe_take(std::move(run_input), services_); });
    transcribing.get_future().wait();
    // The engine is held until the transcribing event has gone out, so this road sends that text
    // before it has the engine.
    holder->release();
    auto result = run.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    // No sleeps and no notices: this road blocks on the lock itself instead of polling through
    // tasks_ as the hotkey road does.
    EXPECT_TRUE(tasks_.sleeps().empty());
    EXPECT_TRUE(waiting_times(events()).empty());
}

TEST_F(FinishingRunTest, AudioWithoutSpeechIsNoSpeechWithoutLockingTheEngine) {
    set_speech(false);
    // With the engine held, waiting for it would show up as sleeps, so an empty sleep list proves
    // that the speech check comes first.
    EngineHolder holder(*main_engine_);
    auto result = std::async(std::launch::async, [&] { return transcribe_take(input(true), services_); }).get();
    EXPECT_EQ(result.error(), services::kNoSpeechDetected);
    EXPECT_TRUE(tasks_.sleeps().empty());
    EXPECT_EQ(engine_->long_calls, 0);
}

TEST_F(FinishingRunTest, PunctuationOnlyIsNoSpeechUnlessLiveTypingTyped) {
    engine_->answer = std::string(" ... !");
    LogCapture log(folder_.path() / "run.log");
    EXPECT_EQ(transcribe_take(input(true), services_).error(), services::kNoSpeechDetected);
    EXPECT_TRUE(log.has_message("Decoded text has no words (6 chars); treating the take as no speech"));
    // Once live typing has put characters out, the take can no longer be dropped as no speech, so
    // the same answer now succeeds.
    live_typed_->store(4);
    EXPECT_TRUE(transcribe_take(input(true), services_).has_value());
}

TEST_F(FinishingRunTest, SpokenControlPhrasesLeaveTheText) {
    // The pause phrase sits in the middle and the sleep phrase at the end. Both have to go, and
    // the comma left after "Thanks" has to give way to a full stop.
    engine_->answer = std::string("send the report. Pause recording. Thanks, go to sleep");
    auto in = input(true);
    in.switches.sleep_phrase_stop = true;
    in.pause_phrase_count = 1;
    auto result = transcribe_take(std::move(in), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "Send the report. Thanks.");
}

TEST_F(FinishingRunTest, CommandTakes) {
    // Case and punctuation are ignored in matching, so these two are the same phrase, and the
    // older one wins.
    add_voice_command("older", "Open my notes", true, "2026-01-01T00:00:00+00:00");
    add_voice_command("newer", "open my notes!", true, "2026-02-01T00:00:00+00:00");
    // The disabled command is the older of this pair, so it has to be skipped before age decides.
    add_voice_command("disabled", "check the mail", false, "2025-01-01T00:00:00+00:00");
    add_voice_command("enabled", "check the mail", true, "2026-01-01T00:00:00+00:00");
    // Leading fillers are dropped from what was said, so "um file it" is looked up as "file it"
    // and does not match this phrase. A filler at the end stays, which is why "open my notes, um"
    // is plain text.
    add_voice_command("filler", "um file it", true, "2026-01-01T00:00:00+00:00");
    // Eight words is the longest take that can be a command; nine words are text even with an
    // exact match.
    add_voice_command("nine", "one two three four five six seven eight nine", true, "2026-01-01T00:00:00+00:00");
    add_voice_command("eight", "one two three four five six seven eight", true, "2026-01-01T00:00:00+00:00");
    struct Case {
        std::string said;
        std::optional<std::string> command;  // "scratch" for the built-in command
    };
    const std::vector<Case> cases = {
        {"Scratch that.", "scratch"},
        {"undo that", "scratch"},
        {"Delete that!", "scratch"},
        {"Um, scratch that.", "scratch"},
        {"Um, open my notes.", "older"},
        {"open my notes, um", std::nullopt},
        {"Check the mail.", "enabled"},
        {"um file it", std::nullopt},
        {"One two three four five six seven eight nine.", std::nullopt},
        {"One two three four five six seven eight.", "eight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        engine_->answer = c.said;
        auto result = transcribe_take(input(true), services_);
        ASSERT_TRUE(result.has_value()) << result.error();
        if (!c.command) {
            EXPECT_FALSE(result->text.empty());
            EXPECT_FALSE(result->scratch_command || result->voice_command);
            continue;
        }
        // A command take brings back no text and no processing time but keeps the audio length and
        // the source.
        EXPECT_EQ(result->text, "");
        EXPECT_EQ(result->duration_ms, 0u);
        EXPECT_EQ(result->audio_length_secs, 1.0);
        EXPECT_EQ(result->source, "system_hotkey");
        EXPECT_EQ(result->scratch_command.has_value(), c.command == "scratch");
        if (c.command == "scratch") EXPECT_EQ(result->voice_command, std::nullopt);
        else EXPECT_EQ(result->voice_command, c.command);
    }
    // Only the three takes that were text reached the history and the audit log.
    EXPECT_EQ(column("SELECT id FROM transcriptions").size(), 3u);
    EXPECT_EQ(column("SELECT id FROM audit_log").size(), 3u);
}

TEST_F(FinishingRunTest, AfterLiveTypingNoTakeIsACommand) {
    // A count above zero marks text already typed live, which turns off command matching for a
    // phrase that otherwise counts as one.
    live_typed_->store(13);
    engine_->answer = std::string("scratch that");
    auto result = transcribe_take(input(true), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->scratch_command.has_value());
    // It is text like any other (the clean-up's own scratch stage then empties it).
    EXPECT_EQ(column("SELECT id FROM transcriptions"), std::vector<std::string>{result->id});
}

TEST_F(FinishingRunTest, CleanUpAndCorrectionShapeTheText) {
    {
        // The guard must go out of scope before the run, which needs the database itself and would
        // wait for the lock.
        auto held = database_->lock();
        ASSERT_TRUE((*held)->execute("INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, "
                                     "specialty, created_at, user_modified, vocab_set) VALUES ('user-1', 'Zenpep', "
                                     "'[\"zen pep\"]', 'general', 0, 'general', '2026-01-01T00:00:00+00:00', 0, '')"));
    }
    correction_.stages().warm_up(std::nullopt, "initialize_engine");
    engine_->answer = std::string("please send zen pep comma then call me period");
    auto result = transcribe_take(input(true), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "Please send Zenpep, then call me.");
}

TEST_F(FinishingRunTest, DurationIsTheProcessingTimeOnly) {
    auto in = input(true);
    // Counted from the stop press, the duration would be 5,250 ms; only the 250 ms by which the
    // decode moves the clock may count.
    in.stop_pressed = tasks_.now() - std::chrono::seconds(5);
    engine_->during_decode = [&] { tasks_.clock.advance(milliseconds(250)); };
    auto result = transcribe_take(std::move(in), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->duration_ms, 250u);
    EXPECT_EQ(column("SELECT CAST(duration_ms AS TEXT) FROM transcriptions"), std::vector<std::string>{"250"});
}

TEST_F(FinishingRunTest, AutoSaveOffWritesNoRowButOneAuditEntryOfTheRunningEdition) {
    // With the input's edition cleared below, the audit entry has to take the edition resolved
    // here.
    services::resolve_audit_edition("legal");
    auto in = input(false);
    in.switches.auto_save = false;
    in.edition.reset();
    LogCapture log(folder_.path() / "run.log");
    auto result = transcribe_take(std::move(in), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The take gets an id even though no row is written. Leaving the row out on request is no
    // failure, so there is no warning.
    EXPECT_FALSE(result->id.empty());
    EXPECT_FALSE(result->save_warning.has_value());
    EXPECT_TRUE(column("SELECT id FROM transcriptions").empty());
    EXPECT_EQ(column("SELECT event_type || '|' || edition FROM audit_log"),
              std::vector<std::string>{"transcription_complete|legal"});
    EXPECT_TRUE(log.has_message("Auto-save is off, not writing this dictation to history"));
}

// A failed save was once returned as if saved: the user lost the dictation without a word.
TEST_F(FinishingRunTest, AFailedSaveWarnsAndStillAudits) {
    {
        auto held = database_->lock();
        // The trigger makes SQLite reject inserts into transcriptions alone, so the audit entry
        // can still be written through the same database.
        ASSERT_TRUE((*held)->execute("CREATE TRIGGER refuse BEFORE INSERT ON transcriptions "
                                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }
    LogCapture log(folder_.path() / "run.log");
    auto result = transcribe_take(input(true), services_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->save_warning, std::string(services::kSaveWarning));
    EXPECT_NE(services::transcription_result_json(*result).find("\"save_warning\":"), std::string::npos);
    // The three parts must be found in one and the same line, so that the level, the message and
    // SQLite's reason belong together.
    bool logged = false;
    for (const auto& line : log.lines()) {
        logged |= line.find("ERROR") != std::string::npos &&
                  line.find("Failed to save the dictation to history: ") != std::string::npos &&
                  line.find("disk is full") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(column("SELECT event_type FROM audit_log"), std::vector<std::string>{"transcription_complete"});
}

TEST_F(FinishingRunTest, NoDatabaseWarnsOnlyWhenTheTakeShouldHaveBeenSaved) {
    // Without a database the take still succeeds; only the auto_save switch differs between the
    // two runs, and it decides on the warning.
    database_->set(nullptr);
    auto saved = transcribe_take(input(true), services_);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->save_warning, std::string(services::kSaveWarning));
    auto in = input(true);
    in.switches.auto_save = false;
    auto unsaved = transcribe_take(std::move(in), services_);
    ASSERT_TRUE(unsaved.has_value()) << unsaved.error();
    EXPECT_FALSE(unsaved->save_warning.has_value());
}

// A labelled take once kept the decoder's raw segments: "comma" stayed a word on Home, and the
// history and the paste got the joined text without its speakers.
TEST_F(FinishingRunTest, ALabelledTakeIsCleanedPerSpeakerAndSavedAsSpeakerBlocks) {
    services::TakeText take;
    take.text = "hello comma how are you question mark fine thanks period";
    take.speaker_segments = std::vector<services::SpeakerSegment>{
        {"hello comma how are you question mark", 1}, {"fine thanks period", 2}};
    // Enters the run after decoding, with a ready-made take, which is why the first step is
    // cleaning at 0.9 and no engine answer is scripted.
    const auto result = services::finish_text_take(input(true), services_, std::move(take), started_);
    // Each segment is cleaned by itself and then put under its speaker's heading, with an empty
    // line between blocks. The result and the history row must hold this same text.
    const std::string labelled = "Speaker 1:\nHello, how are you?\n\nSpeaker 2:\nFine thanks.";
    EXPECT_EQ(result.text, labelled);
    ASSERT_TRUE(result.speaker_segments);
    ASSERT_EQ(result.speaker_segments->size(), 2u);
    EXPECT_EQ((*result.speaker_segments)[0].text, "Hello, how are you?");
    EXPECT_EQ(column("SELECT text FROM transcriptions"), std::vector<std::string>{labelled});
    EXPECT_EQ(progress_steps(), (std::vector<std::string>{"0.8999999761581421|Cleaning transcript...", "1.0|null"}));
}

TEST(TakePostprocessOptions, AbsentSwitchesMeanSnippetsOnAndFillersKept) {
    // remove_fillers and snippet_expansion are left unset at first to show their defaults, which
    // differ: off for fillers, on for snippets.
    services::FinishingSwitches switches;
    switches.auto_punctuate = false;
    switches.english = false;
    auto options = services::take_postprocess_options(switches);
    EXPECT_FALSE(options.remove_fillers);
    EXPECT_TRUE(options.snippet_expansion);
    EXPECT_FALSE(options.auto_punctuate);
    EXPECT_FALSE(options.extra_formatting);
    // Both are now set against their defaults, so an explicit value has to win in either
    // direction.
    switches.remove_fillers = true;
    switches.snippet_expansion = false;
    options = services::take_postprocess_options(switches);
    EXPECT_TRUE(options.remove_fillers);
    EXPECT_FALSE(options.snippet_expansion);
}

}  // namespace
}  // namespace mt::testing
