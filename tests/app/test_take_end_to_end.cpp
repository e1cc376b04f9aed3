// A whole dictation take inside one process on the simulated desktop, reached the way the user
// and the main window reach it: the engine started through the dispatch, the recording hot key
// pressed on the simulated keyboard, a spoken clip on the simulated microphone, the window's
// stop when the back end asks for it, and the window's hand-over of the text to the notes field.
#include "app/desktop/desktop.h"
#include "app/wiring/database_wiring.h"
#include "app/wiring/take_wiring.h"
#include "program/dispatch.h"
#include "app/hotkeys/hotkey_processor.h"
#include "services/session/live_settings.h"
#include "app/runtime/runtime_scheduler.h"
#include "app/hotkeys/recording_hotkey_press.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/microphone_feed.h"
#include "platform/synthetic_input.h"
#include "services/audio/active_recorder.h"
#include "services/database/database.h"
#include "services/engines/decode_stop.h"
#include "services/engines/engine_host.h"
#include "services/live_words/live_stream.h"
#include "services/takes/scripted_take_engine.h"
#include "services/terms/edition_term_lists.h"
#include "base/text/unicode.h"
#include "base/text/utf16.h"
#include "support/fixture_lexicon.h"
#include "support/forwarding_engine.h"
#include "support/release_tables.h"
#include "support/sim_app.h"
#include "support/window_events.h"
#include "support/build_paths.h"
#include "program/program_startup_jobs.h"
#include "app/wiring/text_insertion_wiring.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Small word lists and built-in vocabularies in place of the embedded ones, which would cost
// the test most of its time in loading and indexing.
const bool kFixtureLexicon = [] {
    const std::string healthcare =
        R"([{"term": "tachycardia", "alternatives": ["tacky cardia"], "category": "healthcare",
             "use_in_prompt": true, "specialty": "cardiology"}])";
    const bool lists = services::terms::replace_edition_term_texts(
        {.legal = "[]", .healthcare = healthcare, .finance = "[]", .insurance = "[]", .retired = "{}"});
    return mt::test::install_fixture_lexicon() && lists;
}();

std::vector<std::string> column(services::Database& database, const std::string& sql) {
    auto values = database.query_text_values(sql);
    EXPECT_TRUE(values.has_value()) << sql;
    return values ? *values : std::vector<std::string>{};
}

class TakeEndToEnd : public ::testing::Test {
  protected:
    TakeEndToEnd() {
        auto made = services::app_config::generate_app_context();
        EXPECT_TRUE(made) << made.error();
        context = std::move(*made);
        platform::web::PageHostConfig config;
        config.assets = &context.assets;
        config.capabilities = context.capabilities;
        for (const auto& w : sim.app.config.windows) config.windows.push_back({w.label, "/" + w.page});
        auto host = platform::web::PageHost::start(std::move(config));
        EXPECT_TRUE(host) << host.error();
        sim.app.pages = std::move(*host);
        sim.app.pages->set_invoke_handler(program::make_invoke_handler(sim.app));
        const std::string url = sim.app.pages->window_url("main").value();
        window = std::make_unique<testing::WindowEvents>(sim.app.pages->port(), url.substr(url.find("#token=") + 7));

        loop = std::thread([this] { sim.app.platform.event_loop->run(); });
        tasks = make_runtime_scheduler(*sim.app.runtime, *sim.app.platform.clock);
        desktop = std::make_unique<Desktop>(sim.app, *tasks, running_take_links(sim.app),
                                             make_program_paste_targets(),
                                             program::make_program_startup_jobs());
        set_running_desktop(desktop.get());
        EXPECT_TRUE(desktop->hook.install([this] { on_recording_hotkey(*desktop); }));
        EXPECT_TRUE(open_database_into_state(sim.app, false));
    }

    ~TakeEndToEnd() override {
        set_running_desktop(nullptr);
        desktop.reset();
        sim.app.pages->stop();
        window.reset();
        sim.app.platform.event_loop->quit(0);
        loop.join();
        services::audio::active_recorder().take();
    }

    // The tiny test model in the place of the edition's model, accepted as the release's.
    void put_model_in_place() {
        const fs::path models = sim.app.app_data_dir().value() / "models";
        const fs::path tiny = fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin";
        fs::create_directories(models);
        fs::copy_file(tiny, models / "ggml-base.en.bin");
        accepted_.emplace(testing::offline_release_values_accepting("ggml-base.en.bin", tiny));
    }

    // Ctrl+Shift+Space on the simulated keyboard, through the program's keyboard hook.
    // Presses closer together than the hook's debounce count as one: the next waits it out.
    void press_recording_hotkey() {
        std::this_thread::sleep_until(last_press + std::chrono::milliseconds(kHotkeyDebounceMs + 50));
        last_press = std::chrono::steady_clock::now();
        auto& keys = dynamic_cast<platform::sim::SimInputHook&>(*sim.app.platform.input_hook);
        for (const auto& [vk, down] : {std::pair<std::uint32_t, bool>{platform::kVkLeftControl, true},
                                       {platform::kVkLeftShift, true},
                                       {32, true},
                                       {32, false},
                                       {platform::kVkLeftShift, false},
                                       {platform::kVkLeftControl, false}}) {
            keys.inject_key({.virtual_key = vk, .key_down = down, .time_ms = ++stamp});
        }
    }

    // The spoken clip at 48 kHz, in the stream's channel count, on the default microphone.
    void speak_into_microphone() {
        auto clip = platform::sim::read_microphone_clip(fs::path(MT_BINARY_DIR) / "engine-fixtures" / "speech-48k.wav");
        ASSERT_TRUE(clip) << clip.error();
        ASSERT_EQ(clip->rate, 48000u);
        auto microphone = std::dynamic_pointer_cast<platform::sim::SimMicrophone>(
            sim.app.platform.audio_capture->default_input_device());
        ASSERT_TRUE(microphone);
        const auto streams = microphone->streams();
        ASSERT_FALSE(streams.empty());
        ASSERT_TRUE(streams.back().playing);
        std::vector<float> block;
        platform::sim::clip_frames(*clip, false, streams.back().config.sample_rate, streams.back().config.channels, 0,
                                   clip->frames(), block);
        microphone->deliver_floats(block);
        spoken_samples = clip->frames();
    }

    // One take from the hot key: the press, the clip, what the test does while it records,
    // the second press, and the window's stop once the back end has asked for it. Returns the
    // stop's answer.
    nlohmann::json hotkey_take(std::size_t take, const std::function<void()>& while_recording = [] {}) {
        press_recording_hotkey();
        EXPECT_TRUE(window->wait_for("global-recording-started", take));
        speak_into_microphone();
        while_recording();
        press_recording_hotkey();
        EXPECT_TRUE(window->wait_for("global-toggle-recording", take));
        auto stopped = sim.invoke("stop_recording_and_transcribe");
        EXPECT_TRUE(stopped) << stopped.error();
        return stopped ? nlohmann::json::parse(stopped->dump()) : nlohmann::json();
    }

    // A hot-key take stopped while its live preview decodes: the press, the clip, the wait for
    // the preview's decode to begin, the second press and the window's stop, asked at `stop_pressed`.
    void stop_while_the_preview_decodes(std::future<void> preview_decoding,
                                        std::chrono::steady_clock::time_point& stop_pressed) {
        press_recording_hotkey();
        ASSERT_TRUE(window->wait_for("global-recording-started", 1));
        speak_into_microphone();
        ASSERT_EQ(preview_decoding.wait_for(60s), std::future_status::ready) << "the preview never decoded a window";
        press_recording_hotkey();
        ASSERT_TRUE(window->wait_for("global-toggle-recording", 1));
        stop_pressed = std::chrono::steady_clock::now();
        auto stopped = sim.invoke("stop_recording_and_transcribe");
        ASSERT_TRUE(stopped) << stopped.error();
    }

    // The window's hand-over: pasted into the notes field, the user's clipboard given back.
    void hand_over(const std::string& text, const std::string& id) {
        auto pasted = sim.invoke("system_paste_transcription",
                                 {{"text", text}, {"recordId", id}, {"alreadyInApp", nullptr},
                                  {"autoPaste", true}, {"autoCopy", false}});
        ASSERT_TRUE(pasted) << pasted.error();
        EXPECT_EQ(*pasted, true);
        auto& clipboard = dynamic_cast<platform::sim::SimClipboard&>(*sim.app.platform.clipboard);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (clipboard.text() != kUsersClipboard && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(clipboard.text(), kUsersClipboard);
    }

    std::string notes_text() {
        auto& desktop_apps = dynamic_cast<platform::sim::SimDesktop&>(*sim.app.platform.foreground);
        return base::text::utf16::from_utf16(
            desktop_apps.field_text(desktop_apps.foreground_window()));
    }

    services::Database& database() { return *sim.app.state->database->get(); }

    static inline const std::u16string kUsersClipboard = u"the user's own note";

    testing::TemporaryFolder root;
    testing::SimApp sim{root.path(), platform::SimOptions{.notes_in_front = true}};
    services::app_config::AppContext context;
    std::unique_ptr<testing::WindowEvents> window;
    std::thread loop;
    std::unique_ptr<base::TaskScheduler> tasks;
    std::unique_ptr<Desktop> desktop;
    std::uint32_t stamp = 0;
    std::chrono::steady_clock::time_point last_press;
    std::size_t spoken_samples = 0;
    std::optional<testing::ScopedReleaseValues> accepted_;
};

TEST_F(TakeEndToEnd, AHotkeyTakeIsDecodedSavedAuditedAndPastedIntoTheNotesField) {
    ASSERT_TRUE(kFixtureLexicon);
    put_model_in_place();
    ASSERT_TRUE(database().execute(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
        "user_modified, vocab_set) VALUES ('user-1', 'Zenpep', '[\"zen pep\"]', 'general', 0, 'general', "
        "'2026-01-01T00:00:00+00:00', 0, '')"));
    auto started = sim.invoke("initialize_engine");
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(sim.invoke("copy_text_private", {{"text", "the user's own note"}}));

    // The tiny generated model's own words, whatever they are.
    const auto first = hotkey_take(1);
    const std::string text = first.value("text", "");
    const std::string id = first.value("id", "");
    ASSERT_FALSE(text.empty()) << first.dump();
    EXPECT_NEAR(first.value("audio_length_secs", 0.0), static_cast<double>(spoken_samples) / 48000.0, 0.05) << first.dump();
    hand_over(text, id);
    EXPECT_EQ(notes_text(), text);
    EXPECT_EQ(column(database(), "SELECT id || '|' || text || '|' || source || '|' || target_app FROM transcriptions"),
              std::vector<std::string>{id + "|" + text + "|system_hotkey|Notes"});
    EXPECT_EQ(column(database(), "SELECT event_type FROM audit_log WHERE event_type = 'transcription_complete'"),
              std::vector<std::string>{"transcription_complete"});

    // The same road with an engine that hears spoken punctuation and a dictionary term: the
    // clean-up and the correction shape what is saved and pasted.
    auto scripted = std::make_shared<mt::testing::ScriptedTakeEngine>();
    scripted->answer = std::string("please send zen pep comma today period");
    sim.app.state->main_engine->set(scripted);
    const auto second = hotkey_take(2);
    EXPECT_EQ(scripted->long_calls.load() + scripted->progress_calls.load(), 1);
    EXPECT_EQ(second.value("text", ""), "Please send Zenpep, today.") << second.dump();
    hand_over(second.value("text", ""), second.value("id", ""));
    // The second take follows the first's word in the same field, so it is led by one space.
    EXPECT_EQ(notes_text(), text + " Please send Zenpep, today.");
    EXPECT_EQ(column(database(), "SELECT text FROM transcriptions WHERE id = '" + second.value("id", "") + "'"),
              std::vector<std::string>{"Please send Zenpep, today."});
    EXPECT_EQ(database().query_int64("SELECT COUNT(*) FROM audit_log WHERE event_type = 'transcription_complete'"),
              2);
    const auto events = window->names();
    EXPECT_EQ(std::ranges::count(events, "global-recording-error"), 0);
}

// A streaming recognizer that has heard each scripted token once the audio up to its start
// time has been fed to it.
class ScriptedLiveStream final : public services::live_words::LiveStream {
  public:
    std::expected<void, std::string> accept(std::span<const float> samples) override {
        fed += samples.size();
        return {};
    }
    std::expected<platform::OnlineResult, std::string> result() override {
        platform::OnlineResult heard;
        const double seconds = static_cast<double>(fed.load()) / 16000.0;
        for (const auto& [token, start] : kScript) {
            if (start >= seconds) break;
            heard.tokens.emplace_back(token);
            heard.token_start_secs.push_back(start);
        }
        return heard;
    }
    bool lower_case() const override { return false; }

    static constexpr std::string_view kWords = "please send the report";
    static constexpr std::pair<std::string_view, float> kScript[] = {
        {"\xE2\x96\x81please", 0.1f}, {"\xE2\x96\x81send", 0.4f}, {"\xE2\x96\x81the", 0.7f},
        {"\xE2\x96\x81re", 1.0f},     {"port", 1.2f}};
    std::atomic<std::size_t> fed{0};
};

TEST_F(TakeEndToEnd, LiveTypingPutsWordsInTheNotesFieldWhileTheUserSpeaks) {
    ASSERT_TRUE(kFixtureLexicon);
    struct LiveTypingOn {
        LiveTypingOn() { services::live_typing_setting.store(true); }
        ~LiveTypingOn() { services::live_typing_setting.store(false); }
    } live_typing_on;
    auto stream = std::make_shared<ScriptedLiveStream>();
    std::atomic<int> opened{0};
    sim.app.open_live_stream = [stream, &opened](std::string_view) {
        ++opened;
        return stream;
    };
    put_model_in_place();
    auto started = sim.invoke("initialize_engine");
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(sim.invoke("copy_text_private", {{"text", "the user's own note"}}));

    std::string typed_before_stop;
    const auto answer = hotkey_take(1, [&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (typed_before_stop.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            typed_before_stop = notes_text();
        }
    });
    EXPECT_EQ(opened.load(), 1);
    EXPECT_GT(stream->fed.load(), 0u);
    // The clip is speech to its end, so what the field shows first are the streamed words.
    EXPECT_FALSE(typed_before_stop.empty()) << "nothing was typed while the take recorded";
    EXPECT_TRUE(ScriptedLiveStream::kWords.starts_with(typed_before_stop)) << typed_before_stop;

    // A paste in flight when the stop came lands in the field before the record notes it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (notes_text() != *sim.app.state->live_typed_text->lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(notes_text(), *sim.app.state->live_typed_text->lock());
    EXPECT_EQ(sim.app.state->live_typed_count->load(), base::text::char_count(notes_text()));

    // The window's hand-over puts the finished text in place of the live-typed words.
    const std::string text = answer.value("text", "");
    ASSERT_FALSE(text.empty()) << answer.dump();
    hand_over(text, answer.value("id", ""));
    EXPECT_EQ(notes_text(), text);
}

// A main engine whose preview decodes run until their thread's decode stop signal is set, as
// the Whisper engine's abort hook makes them: a decode the stop does not reach runs a minute.
class StopHonouringEngine final : public mt::testing::ScriptedTakeEngine {
  public:
    using Clock = std::chrono::steady_clock;

    services::EngineResult<std::string> transcribe_capped(services::Samples) override { return preview(); }
    services::EngineResult<std::string> transcribe_with_context(services::Samples,
                                                                std::optional<std::string_view>) override {
        return preview();
    }
    services::EngineResult<std::string> transcribe_long(services::Samples samples) override {
        final_started = Clock::now();
        return ScriptedTakeEngine::transcribe_long(samples);
    }

    std::promise<void> preview_running;
    std::atomic<bool> preview_saw_stop{false};
    Clock::time_point preview_ended{};
    Clock::time_point final_started{};

  private:
    services::EngineResult<std::string> preview() {
        if (!started_.exchange(true)) preview_running.set_value();
        const std::atomic<bool>* stop = services::decode_stop_signal();
        const auto until = Clock::now() + std::chrono::minutes(1);
        while (Clock::now() < until) {
            if (stop != nullptr && stop->load()) {
                preview_ended = Clock::now();
                preview_saw_stop = true;
                return std::unexpected(std::string(services::kDecodeStopped));
            }
            std::this_thread::sleep_for(1ms);
        }
        preview_ended = Clock::now();
        return std::string("a preview the stop never reached");
    }
    std::atomic<bool> started_{false};
};

// A preview decode that was running when the stop came used to run to its end (seconds with a
// real model) while the finishing run waited for the engine.
TEST_F(TakeEndToEnd, AStopEndsTheRunningPreviewDecodeAndTheFinishingRunTakesTheEngineAtOnce) {
    ASSERT_TRUE(kFixtureLexicon);
    put_model_in_place();
    ASSERT_TRUE(sim.invoke("initialize_engine"));
    auto engine = std::make_shared<StopHonouringEngine>();
    sim.app.state->main_engine->set(engine);

    std::chrono::steady_clock::time_point stop_pressed;
    ASSERT_NO_FATAL_FAILURE(stop_while_the_preview_decodes(engine->preview_running.get_future(), stop_pressed));

    EXPECT_TRUE(engine->preview_saw_stop.load());
    EXPECT_EQ(engine->long_calls.load(), 1);
    EXPECT_LE(engine->preview_ended, engine->final_started);
    // The stop's pause is 400 ms; the bound leaves a loaded machine room, and a decode the stop
    // does not reach takes a minute.
    EXPECT_LT(engine->final_started - stop_pressed, 20s);
}

// When the take's engines did what: the preview's long pass, the finishing run's start.
struct TakeMarks {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> pass_taken{false};
    std::promise<void> in_pass;
    std::promise<void> pass_over;
    std::promise<void> final_began;
    std::shared_future<void> final_begun = final_began.get_future().share();
    std::atomic<bool> final_taken{false};
    Clock::time_point pass_ended{};
    Clock::time_point final_started{};
};

// The take's real engine, whose first live preview decode stands for an encoder pass of a big
// model: the library looks at the stop only after the pass, and this one lasts until the
// finishing run has begun (half a minute at most). The window is then decoded for real.
class LongPreviewPassEngine final : public testing::ForwardingEngine {
  public:
    LongPreviewPassEngine(std::shared_ptr<services::SpeechEngine> inner, std::shared_ptr<TakeMarks> marks)
        : ForwardingEngine(std::move(inner)), marks_(std::move(marks)) {}

    services::EngineResult<std::string> transcribe_capped(services::Samples samples) override {
        pass();
        return inner().transcribe_capped(samples);
    }
    services::EngineResult<std::string> transcribe_with_context(services::Samples samples,
                                                                std::optional<std::string_view> context) override {
        pass();
        return inner().transcribe_with_context(samples, context);
    }
    services::EngineResult<std::string> transcribe_long(services::Samples samples) override {
        if (!marks_->final_taken.exchange(true)) {
            marks_->final_started = TakeMarks::Clock::now();
            marks_->final_began.set_value();
        }
        return inner().transcribe_long(samples);
    }
    std::shared_ptr<services::SpeechEngine> preview_engine() override {
        auto beside = inner().preview_engine();
        if (!beside) return nullptr;
        return std::make_shared<LongPreviewPassEngine>(std::move(beside), marks_);
    }

  private:
    void pass() {
        if (marks_->pass_taken.exchange(true)) return;
        marks_->in_pass.set_value();
        (void)marks_->final_begun.wait_for(30s);
        marks_->pass_ended = TakeMarks::Clock::now();
        marks_->pass_over.set_value();
    }
    std::shared_ptr<TakeMarks> marks_;
};

// A preview decode in a long encoder pass when the stop came held the main engine until the
// pass ended (seconds with a big model), and the finishing run waited for all of it.
TEST_F(TakeEndToEnd, AStopHandsTheEngineToTheFinishingRunWhileThePreviewDecodeStillRuns) {
    ASSERT_TRUE(kFixtureLexicon);
    put_model_in_place();
    ASSERT_TRUE(sim.invoke("initialize_engine"));
    auto marks = std::make_shared<TakeMarks>();
    sim.app.state->main_engine->with([&](std::shared_ptr<services::SpeechEngine>& engine) {
        ASSERT_TRUE(engine);
        engine = std::make_shared<LongPreviewPassEngine>(engine, marks);
    });

    std::chrono::steady_clock::time_point stop_pressed;
    ASSERT_NO_FATAL_FAILURE(stop_while_the_preview_decodes(marks->in_pass.get_future(), stop_pressed));
    ASSERT_EQ(marks->pass_over.get_future().wait_for(60s), std::future_status::ready);

    // The finishing run had the engine and began while the preview's pass still ran: it waited
    // for none of it.
    ASSERT_TRUE(marks->final_taken.load());
    EXPECT_LT(marks->final_started, marks->pass_ended);
    EXPECT_LT(marks->final_started - stop_pressed, 20s);
}

}  // namespace
}  // namespace mt::app
