/*
 * Runs the streaming loop on a fake clock that moves when a test advances it or a scripted decode
 * takes its time. Samples put into the AppState become a window for preview_audio, whose scripted
 * decision says whether to wait, drop, commit or decode the tail; the resulting text leaves as
 * events and, with live typing, also through the state's streamed cells and the live text channel.
 * Decisions, answers and the stream have to be in place before the tick that uses them. Small
 * tests of the stream's words, the resampling and the tick length complete it.
 */
#include "services/live_words/streaming_loop.h"
#include "services/live_words/streaming_feed.h"

#include "live_words_fakes.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace mt::services::live_words {
namespace {

using audio::CommitDecision;
using namespace std::chrono_literals;

// Builds one scripted answer of preview_audio, with cut and prepared length in samples at 16 kHz.
// Audio is attached for Commit and Tail alone. Its own cut is limited to the prepared length,
// while result.cut keeps the raw value, so a test can pass a cut of 200000 for 128000 prepared
// samples.
audio::LivePreviewResult decided(CommitDecision decision, std::size_t cut, std::size_t prepared) {
    audio::LivePreviewResult result;
    result.decision = decision;
    result.cut = cut;
    result.prepared_length = prepared;
    if (decision == CommitDecision::Commit || decision == CommitDecision::Tail) {
        result.audio = audio::PreviewAudio{std::vector<float>(prepared, 0.0f), std::min(cut, prepared)};
        // A tail has no commit point yet, so the decode runs to the end of the prepared audio.
        if (decision == CommitDecision::Tail) result.audio->decode_end = prepared;
    }
    return result;
}

class StreamingLoopTest : public ::testing::Test {
  protected:
    StreamingLoopTest() : engine(std::make_shared<testing::TimedMainEngine>(clock)) {
        *state->is_recording->lock() = true;
        *state->capture_sample_rate->lock() = 48000;
        // Must equal the take_id that start() passes, as the loop is started for that take.
        state->take_counter->store(1);
        *state->main_engine->lock() = engine;
        links.state = state;
        links.tasks = tasks;
        links.emit = [this](std::string_view event, const nlohmann::json& payload) {
            events.push_back(std::string(event) + "=" + payload.get<std::string>());
        };
        // Reads the member when the loop asks for it, so a test sets stream before start();
        // otherwise the loop gets null and runs without a stream.
        links.open_stream = [this](std::string_view) -> std::shared_ptr<LiveStream> { return stream; };
        // With no decision left it answers Wait, which leaves the region where it is. The division
        // by 3 is the step from 48 kHz to 16 kHz.
        links.preview_audio = [this](std::span<const float> window, std::uint32_t, bool, bool has_stream) {
            windows.push_back(window.size());
            if (decisions.empty()) return decided(CommitDecision::Wait, 0, window.size() / 3);
            auto next = decisions.front();
            decisions.pop_front();
            // With a stream open a Tail carries no audio, so the preview's words have to come from
            // the stream.
            if (has_stream && next.decision == CommitDecision::Tail) next.audio.reset();
            return next;
        };
        links.build_context = [](const takes::LiveTypingConfig&) {
            return std::shared_ptr<const correction::LivePhraseContext>();
        };
        links.correct_phrase = [](const correction::LivePhraseContext&, std::string_view text) {
            return std::string(text);
        };
        links.postprocess_phrase = [](const std::string& block, const takes::LiveTypingConfig&) {
            return std::optional<std::string>(block);
        };
    }

    // The take ends, so that the loop's last tick lets go of it.
    ~StreamingLoopTest() override {
        state->stop_requested->store(true);
        // The links capture this fixture, so the ticks still scheduled have to run before its
        // members are destroyed.
        tasks->advance(5s);
    }

    // Silence at the capture rate is enough, since decisions and texts are scripted and just the
    // lengths count.
    void add_samples(std::size_t count) {
        auto samples = state->take_samples->lock();
        samples->resize(samples->size() + count, 0.0f);
    }

    // With live typing the receiving end is kept in the fixture, where a test can take what the
    // loop sent. run_ready() runs the work due now without moving the clock, so the first tick
    // still lies ahead.
    void start(bool live_typing) {
        takes::StreamingStart start{.take_id = 1, .language = "en"};
        if (live_typing) {
            auto [sender, taking] = takes::live_text_channel();
            start.live_typing = takes::LiveTypingConfig{.sender = std::move(sender), .database = state->database};
            receiver.emplace(std::move(taking));
        }
        run_streaming_transcription(links, std::move(start));
        tasks->run_ready();
    }

    // Declared first because the scheduler and the engine are built from it; members are destroyed
    // in reverse order, so the clock outlives them.
    platform::sim::FakeClock clock;
    std::shared_ptr<app::ManualScheduler> tasks = std::make_shared<app::ManualScheduler>(clock);
    std::shared_ptr<services::AppState> state = services::AppState::create();
    std::shared_ptr<testing::TimedMainEngine> engine;
    std::shared_ptr<testing::ScriptedLiveStream> stream;
    StreamingLinks links;
    std::deque<audio::LivePreviewResult> decisions;
    std::vector<std::size_t> windows;
    std::vector<std::string> events;
    std::optional<takes::LiveTextReceiver> receiver;
    testing::TemporaryFolder folder;
};

// The stop is set after the start but before the first tick at 250 ms. That tick ends the loop
// before it reads a window, and nothing stays scheduled.
TEST_F(StreamingLoopTest, StopInTheFirstTickEndsSilently) {
    testing::LogCapture log(folder.path() / "loop.log");
    add_samples(48000);
    start(false);
    state->stop_requested->store(true);
    tasks->advance(250ms);
    EXPECT_TRUE(log.has_message("[LivePreview] ended"));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(tasks->pending(), 0u);
}

TEST_F(StreamingLoopTest, PausedTicksReadNoAudioAndResumeTakesUpTheSameWindow) {
    add_samples(48000);
    state->take_paused->store(true);
    start(false);
    tasks->advance(2s);
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(events.empty());
    state->take_paused->store(false);
    tasks->advance(250ms);
    EXPECT_EQ(windows, (std::vector<std::size_t>{48000}));
}

// Seven samples give two triples and leave one over; with two more it makes the third triple,
// hence 2 and then 1. All 9 are used up by then, so the switch to 44100 Hz starts without a
// remainder and one second becomes 16000 samples.
TEST_F(StreamingLoopTest, FeedTakesWholeTriplesAt48kAndInterpolatesOtherRates) {
    stream = std::make_shared<testing::ScriptedLiveStream>();
    add_samples(7);
    start(true);
    tasks->advance(250ms);
    add_samples(2);
    tasks->advance(250ms);
    EXPECT_EQ(stream->accepted, (std::vector<std::size_t>{2, 1}));

    *state->capture_sample_rate->lock() = 44100;
    add_samples(44100 - 9 + 9);
    tasks->advance(250ms);
    EXPECT_EQ(stream->accepted.back(), 16000u);
    EXPECT_EQ(to_16k(std::vector<float>(44100, 0.5f), 44100).size(), 16000u);
    EXPECT_EQ(to_16k(std::vector<float>{0.0f, 3.0f, 6.0f}, 48000), std::vector<float>{3.0f});
    // A rate of zero gives empty output instead of a division by zero.
    EXPECT_TRUE(to_16k(std::vector<float>(10, 1.0f), 0).empty());
}

// All three tails are decoded, but the second text equals the first and the third is empty, so one
// pair of events goes out.
TEST_F(StreamingLoopTest, PreviewIsEmittedOnceAndNeverEmpty) {
    add_samples(48000 * 3);
    engine->answers = {"hello there", "hello there", ""};
    for (int i = 0; i < 3; ++i) decisions.push_back(decided(CommitDecision::Tail, 0, 48000));
    start(false);
    tasks->advance(5s);
    EXPECT_EQ(engine->capped_calls, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"partial-transcription=Hello there",
                                                "overlay-preview=Hello there"}));
}

// The loop runs on this thread, so a second thread holds the engine's lock. The holding promise
// makes sure that it is taken before the loop starts.
TEST_F(StreamingLoopTest, BusyMainEngineSkipsWindowsWithoutWaiting) {
    add_samples(48000 * 2);
    decisions = {decided(CommitDecision::Commit, 16000, 32000), decided(CommitDecision::Commit, 16000, 32000)};
    std::promise<void> release;
    std::promise<void> holding;
    std::thread finishing_run([&] {
        auto held = state->main_engine->lock();
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    start(false);
    // 250 ms: the window is prepared and its decode finds the engine held; 120 ms later the
    // empty result gives a 250 ms pause, after which the same window is tried again.
    tasks->advance(250ms + 120ms + 249ms);
    EXPECT_EQ(windows.size(), 1u);
    tasks->advance(1ms);
    // The second window comes at 250 + 120 + 250 = 620 ms. It is again 96000 long: a Commit whose
    // decode did not happen must not move the region, or its speech would be lost.
    EXPECT_EQ(windows, (std::vector<std::size_t>{96000, 96000}));
    // The thread waits for this before it ends, so it has to come before join().
    release.set_value();
    finishing_run.join();
    EXPECT_EQ(engine->capped_calls, 0);
    EXPECT_TRUE(events.empty());
}

// The drop at 120000 of 128000 prepared samples lies at 360000 of the 384000 captured ones, so the
// next window holds the remaining 24000.
TEST_F(StreamingLoopTest, RegionMovesByTheCapturePositionOfDropAndCommit) {
    add_samples(384000);
    decisions = {decided(CommitDecision::Drop, 120000, 128000)};
    start(false);
    tasks->advance(250ms);
    tasks->advance(250ms);
    EXPECT_EQ(windows, (std::vector<std::size_t>{384000, 24000}));
}

TEST_F(StreamingLoopTest, CommitToTheEndAndCommitOfNothing) {
    add_samples(384000);
    // The decodes take no clock time, so 250 ms for the tick and 120 ms for fetching the result
    // complete one round.
    engine->latency = 0ms;
    decisions = {decided(CommitDecision::Commit, 5, 0), decided(CommitDecision::Commit, 200000, 128000)};
    start(false);
    tasks->advance(250ms + 120ms);  // Commit with P = 0: the region stays
    tasks->advance(250ms + 120ms);  // Commit past P: the region ends with the window
    // The region is empty now: 2 s of ticks ask for no further window until new samples arrive.
    tasks->advance(2s);
    EXPECT_EQ(windows, (std::vector<std::size_t>{384000, 384000}));
    add_samples(48000);
    tasks->advance(250ms);
    EXPECT_EQ(windows.back(), 48000u);
    // A take without live typing leaves the fast-finalisation cells alone.
    EXPECT_TRUE(state->streamed_text->lock()->empty());
    // Each of the two commits was answered with the default "hello world", and the preview shows
    // both phrases joined.
    EXPECT_EQ(events.back(), "overlay-preview=Hello world hello world");
}

// The commit covers 32000 samples at 16 kHz, or 2 s, and all eight words start before that. The
// main engine's two words are too few against them, so the streamed ones go to the record and the
// channel. streamed_samples counts at the capture rate: 32000 * 3 = 96000.
TEST_F(StreamingLoopTest, StreamedWordsReplaceAPhraseTheMainEngineLost) {
    testing::LogCapture log(folder.path() / "loop.log");
    stream = std::make_shared<testing::ScriptedLiveStream>();
    stream->say({{"the", 0.2f}, {"knee", 0.4f}, {"swelling", 0.6f}, {"went", 0.8f},
                 {"down", 1.0f}, {"after", 1.2f}, {"icing", 1.4f}, {"overnight", 1.6f}});
    add_samples(48000 * 2);
    engine->answers = {"thank you"};
    decisions = {decided(CommitDecision::Commit, 32000, 32000)};
    start(true);
    tasks->advance(1s);
    EXPECT_TRUE(log.has_message(
        "[LivePreview] phrase: the main engine lost it (2 words back), kept the 8 streamed words"));
    const std::string heard = "the knee swelling went down after icing overnight";
    EXPECT_EQ(*state->streamed_text->lock(), heard);
    EXPECT_EQ(state->streamed_samples->load(), 96000u);
    EXPECT_EQ(engine->context_calls, 1);
    const auto typed = receiver->try_take();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->text, heard);
}

// The fixture takes the audio out of this Tail, so the words are the stream's; the engine would
// have answered "hello world". The channel gets them as heard, while the overlay shows a capital.
TEST_F(StreamingLoopTest, EarlyWordsWhileTheMainEngineDecodes) {
    stream = std::make_shared<testing::ScriptedLiveStream>();
    stream->say({{"good", 0.1f}, {"morning", 0.5f}});
    add_samples(48000);
    engine->latency = 0ms;
    decisions = {decided(CommitDecision::Tail, 0, 16000)};
    start(true);
    tasks->advance(250ms);
    const auto typed = receiver->try_take();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->text, "good morning");
    EXPECT_EQ(events.back(), "overlay-preview=Good morning");
}

// Words of both say() calls form one sequence. The limit is inclusive: from 1.0 the word at 1.0 is
// kept, while from 0.9 the one at 0.5 is left out.
TEST(StreamedWords, FromTheFirstWordStartAtOrAfterTheTime) {
    testing::ScriptedLiveStream stream;
    stream.say({{"ONE", 0.5f}, {"TWO", 1.0f}});
    stream.say({{"THREE", 1.5f}});
    EXPECT_EQ(streamed_words_since(stream, 0.0), "ONE TWO THREE");
    EXPECT_EQ(streamed_words_since(stream, 0.9), "TWO THREE");
    EXPECT_EQ(streamed_words_since(stream, 2.0), "");
    stream.lower = true;
    EXPECT_EQ(streamed_words_since(stream, 1.0), "two three");
}

// Whole-number division: 1003 / 4 gives 250 and 1004 / 4 gives 251. Zero is raised to 250, and
// 9000 / 4 = 2250 is cut to 1000.
TEST(AdaptiveTick, QuarterOfTheElapsedTimeClamped) {
    EXPECT_EQ(adaptive_tick_ms(0), 250u);
    EXPECT_EQ(adaptive_tick_ms(1003), 250u);
    EXPECT_EQ(adaptive_tick_ms(1004), 251u);
    EXPECT_EQ(adaptive_tick_ms(9000), 1000u);
}

}  // namespace
}  // namespace mt::services::live_words
