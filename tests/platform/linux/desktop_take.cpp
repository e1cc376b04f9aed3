/*
 * Runs whole dictation takes inside the test process, on the real Linux desktop or on a simulated
 * one. The constructor prepares the platform and keeps any failure as a text, which serve_while
 * returns before it does anything else. serve_while runs the event loop on the calling thread
 * while a worker starts the shell, runs the test's body and stops the shell again. The steps of a
 * take belong in that body, since they use the objects that the start creates. Text insertion has
 * threads of its own; its pacing is wrapped to count them, so that the stop can wait for them
 * before the desktop is destroyed.
 */
#include "desktop_take.h"
#include "support/build_paths.h"
#include "support/wait_limits.h"

#include "app/wiring/database_wiring.h"
#include "app/wiring/take_wiring.h"
#include "program/program_startup_jobs.h"
#include "program/dispatch.h"
#include "app/hotkeys/hotkey_processor.h"
#include "app/runtime/runtime_scheduler.h"
#include "app/wiring/text_insertion_wiring.h"
#include "app/hotkeys/recording_hotkey_press.h"
#include "desktop_session.h"
#include "notes_app.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/microphone_feed.h"
#include "platform/synthetic_input.h"
#include "poll_until.h"
#include "services/audio/active_recorder.h"
#include "services/terms/edition_term_lists.h"
#include "services/text_insertion/clipboard_access.h"
#include "services/text_insertion/field_reader.h"
#include "base/text/utf16.h"
#include "sound_server.h"
#include "support/fixture_lexicon.h"

#include <X11/keysym.h>

namespace mt::platform::linux_impl::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Small word lists and a one-term built-in vocabulary in place of the embedded ones, whose
// loading and indexing would cost a take most of its time: installed before any list is read.
const bool kSmallLexicon = [] {
    const std::string one_term =
        R"([{"term": "bradycardia", "alternatives": [], "category": "healthcare",
             "use_in_prompt": false, "specialty": "cardiology"}])";
    // This runs during static initialization, where no test can be failed yet, so a failure is
    // only kept as false and the constructor turns it into problem_.
    const bool lists = services::terms::replace_edition_term_texts(
        {.legal = "[]", .healthcare = one_term, .finance = "[]", .insurance = "[]", .retired = "{}"});
    return mt::test::install_fixture_lexicon() && lists;
}();

}  // namespace

// The program's pacing, with its short-lived threads counted: they use the insertion until
// they end (the accessibility reader may be inside a slow application's answer), which a
// running program never outlives, but the test's desktop goes after each take.
class DesktopTake::CountedPacing final : public services::text_insertion::Pacing {
  public:
    explicit CountedPacing(std::unique_ptr<Pacing> inner) : inner_(std::move(inner)) {}

    void sleep_for(std::chrono::nanoseconds delay) override { inner_->sleep_for(delay); }
    std::chrono::steady_clock::time_point now() const override { return inner_->now(); }
    void start_thread(std::string_view name, std::move_only_function<void()> body) override {
        {
            // Counted before the thread is started: counted inside it, wait_for_threads could see
            // zero while a thread was about to begin.
            std::lock_guard lock(mutex_);
            ++running_;
        }
        // The thread's wrapper holds `this`, so the pacing has to outlive each thread started
        // through it.
        inner_->start_thread(name, [this, body = std::move(body)]() mutable {
            body();
            // The lock is held through the notification, so a waiter cannot return, and let this
            // object be destroyed, while notify_all is still using the condition variable.
            std::lock_guard lock(mutex_);
            --running_;
            ended_.notify_all();
        });
    }
    void run_blocking(std::move_only_function<void()> job) override { inner_->run_blocking(std::move(job)); }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::nanoseconds limit, const std::function<bool()>& ready) override {
        return inner_->wait_for(lock, cv, limit, ready);
    }

    bool wait_for_threads(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // Returns at once when nothing is running; false means the limit passed with a thread
        // still at work.
        return ended_.wait_for(lock, limit, [this] { return running_ == 0; });
    }

  private:
    std::unique_ptr<Pacing> inner_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

DesktopTake::DesktopTake(const fs::path& root, DesktopKind kind) : kind_(kind) {
    if (!kSmallLexicon) {
        problem_ = "the small word lists could not be installed";
        return;
    }
    // The simulated desktop needs no helper programs: sound_, notes_ and keyboard_ stay null,
    // which is why the methods below look at kind_ before they use them.
    if (kind_ == DesktopKind::Simulated) {
        sim_ = std::make_unique<mt::testing::SimApp>(root, platform::SimOptions{.notes_in_front = true});
        return;
    }
    // The sound server before the platform: PortAudio lists the devices once per process.
    fs::create_directories(root / "sound");
    sound_ = std::make_unique<SoundServer>(root / "sound");
    if (!sound_->ready()) {
        problem_ = "the sound server did not start: " + sound_->log();
        return;
    }
    notes_ = std::make_unique<NotesApp>();
    // Keys sent through XTest go to whichever window has the focus, so a take cannot begin before
    // the notes window has it.
    if (!notes_->wait_for("focused")) {
        problem_ = "the notes window did not get the keyboard focus";
        return;
    }
    keyboard_ = std::make_unique<OtherClient>();
    sim_ = std::make_unique<mt::testing::SimApp>(root, platform::SimOptions{});
    // The real desktop's platform, with the folders kept under the test's root.
    auto folders = std::move(sim_->app.platform.known_folders);
    // The assignment replaces the whole platform, so the folders object is moved out before it and
    // put back after it.
    sim_->app.platform = platform::make_linux_platform();
    sim_->app.platform.known_folders = std::move(folders);
}

DesktopTake::~DesktopTake() {
    // The reverse of the constructor's order: the app and its audio platform are gone before the
    // sound server they use is stopped.
    sim_.reset();
    keyboard_.reset();
    notes_.reset();
    sound_.reset();
}

std::string DesktopTake::serve_while(const std::function<void()>& body) {
    if (!problem_.empty()) return problem_;
    auto& loop = *sim_->app.platform.event_loop;
    std::string error;
    std::thread worker([&] {
        error = start_shell();
        if (error.empty()) body();
        // Runs after a failed start too, so stop_shell has to cope with parts that were never
        // made. The first error is the one kept: a stop error counts only when the start and the
        // body went through without one.
        std::string stopped = stop_shell();
        if (error.empty()) error = std::move(stopped);
        loop.quit(0);
    });
    loop.run();
    // `error` is written by the worker alone and read only after this join, so it needs no lock.
    worker.join();
    return error;
}

std::string DesktopTake::start_shell() {
    auto& app = sim_->app;
    auto made = services::app_config::generate_app_context();
    if (!made) return "no application context: " + made.error();
    context_ = std::move(*made);
    platform::web::PageHostConfig config;
    // The host gets a pointer to the assets, not a copy, which is why the context is a member and
    // not a local of this function.
    config.assets = &context_.assets;
    config.capabilities = context_.capabilities;
    for (const auto& w : app.config.windows) config.windows.push_back({w.label, "/" + w.page});
    auto host = platform::web::PageHost::start(std::move(config));
    if (!host) return "the page host did not start: " + host.error();
    app.pages = std::move(*host);
    app.pages->set_invoke_handler(program::make_invoke_handler(app));
    // The window's events are asked for with the token from its address: the 7 below is the length
    // of "#token=", so an address ending in "#token=abc" gives "abc".
    const std::string url = app.pages->window_url("main").value();
    window_ = std::make_unique<mt::testing::WindowEvents>(app.pages->port(),
                                                          url.substr(url.find("#token=") + 7));

    tasks_ = app::make_runtime_scheduler(*app.runtime, *app.platform.clock);
    desktop_ = std::make_unique<app::Desktop>(app, *tasks_, app::running_take_links(app),
                                               app::make_program_paste_targets(),
                                               program::make_program_startup_jobs());
    app::set_running_desktop(desktop_.get());
    {
        // The desktop takes ownership of the counted pacing, while pacing_ keeps a plain pointer
        // to it for stop_shell. The insertion is made last because it is handed a reference to
        // that pacing.
        std::lock_guard lock(desktop_->insertion_mutex);
        auto pacing = std::make_unique<CountedPacing>(app::make_scheduler_pacing(*tasks_));
        pacing_ = pacing.get();
        desktop_->insertion_pacing = std::move(pacing);
        desktop_->insertion = app::make_desktop_insertion(*desktop_, *desktop_->insertion_pacing);
    }
    if (auto installed = desktop_->hook.install([this] { app::on_recording_hotkey(*desktop_); }); !installed) {
        return "the recording hot key could not be installed: " + installed.error();
    }
    if (auto opened = app::open_database_into_state(app, false); !opened) {
        return "the database did not open: " + opened.error();
    }
    const fs::path models = app.app_data_dir().value() / "models";
    fs::create_directories(models);
    const fs::path tiny = fs::path(MT_BINARY_DIR) / "engine-fixtures" / "whisper-tiny-en.bin";
    fs::copy_file(tiny, models / "ggml-base.en.bin", fs::copy_options::overwrite_existing);
    // The tiny model was copied under the name ggml-base.en.bin, and these values make the program
    // accept it under that name. They have to be in place before the engine starts, and they stay
    // in accepted_ after this function returns.
    accepted_.emplace(mt::testing::offline_release_values_accepting("ggml-base.en.bin", tiny));
    if (auto started = sim_->invoke("initialize_engine"); !started) {
        return "the engine did not start: " + started.error();
    }
    return {};
}

std::string DesktopTake::stop_shell() {
    std::string error;
    // Withdrawn first, so that whoever asks for the running desktop from here on is not given one
    // that is being taken apart.
    app::set_running_desktop(nullptr);
    // Null when the start failed before the insertion was made; there are no counted threads to
    // wait for then.
    if (pacing_ != nullptr) {
        // The accessibility reader ends once it is closed and its current question answered;
        // a restore thread once its delay has passed.
        desktop_->insertion->reader.reset();
        if (!pacing_->wait_for_threads(mt::testing::kEventLimit)) error = "a text insertion thread did not end";
    }
    // Destroys the insertion and the pacing with it, so this comes after the wait for the threads
    // that use them.
    desktop_.reset();
    if (sim_->app.pages) sim_->app.pages->stop();
    window_.reset();
    // The active recorder is reached through a free function and not through the desktop, so it is
    // emptied separately; otherwise a later take in this process could find this one's.
    services::audio::active_recorder().take();
    return error;
}

void DesktopTake::press_recording_hotkey() {
    // A second press 30 ms after the first sleeps for the debounce time and 20 ms more.
    // last_press_ starts at the clock's epoch, so the first press does not wait.
    std::this_thread::sleep_until(last_press_ + std::chrono::milliseconds(app::kHotkeyDebounceMs + 50));
    last_press_ = std::chrono::steady_clock::now();
    if (kind_ == DesktopKind::Real) {
        keyboard_->press_chord({XK_Control_L, XK_Shift_L}, XK_space);
        return;
    }
    auto& keys = dynamic_cast<platform::sim::SimInputHook&>(*sim_->app.platform.input_hook);
    // The same chord as six separate events: both modifiers go down before the key and come up
    // after it.
    for (const auto& [vk, down] : {std::pair<std::uint32_t, bool>{platform::kVkLeftControl, true},
                                   {platform::kVkLeftShift, true},
                                   {32, true},
                                   {32, false},
                                   {platform::kVkLeftShift, false},
                                   {platform::kVkLeftControl, false}}) {
        // The time is a counter, not a clock reading: it goes up by one with each event and
        // carries on across presses, so no event looks older than the one before.
        keys.inject_key({.virtual_key = vk, .key_down = down, .time_ms = ++stamp_});
    }
}

bool DesktopTake::speak(const fs::path& clip) {
    if (kind_ == DesktopKind::Real) return sound_->play(clip);
    auto sound = platform::sim::read_microphone_clip(clip);
    auto microphone = std::dynamic_pointer_cast<platform::sim::SimMicrophone>(
        sim_->app.platform.audio_capture->default_input_device());
    // With no stream open nothing is listening, so a clip spoken before the recording has opened
    // the microphone gives false instead of being lost unnoticed.
    if (!sound || !microphone || microphone->streams().empty()) return false;
    // The last stream in the list is taken as the current take's; the clip is then requested in
    // that stream's sample rate and channel count.
    const auto stream = microphone->streams().back();
    std::vector<float> block;
    platform::sim::clip_frames(*sound, false, stream.config.sample_rate, stream.config.channels, 0,
                               sound->frames(), block);
    microphone->deliver_floats(block);
    return true;
}

bool DesktopTake::wait_for_recorded(double seconds) {
    auto& state = *sim_->app.state;
    return poll_until(
        [&] {
            const double rate = *state.capture_sample_rate->lock();
            // While the rate is still 0, the comparison alone would be true at once with no
            // samples (0 >= 0). At a rate of 16000, waiting for 1.5 seconds needs 24000 samples.
            return rate > 0 &&
                   static_cast<double>(state.take_samples->lock()->size()) >= seconds * rate;
        },
        mt::testing::kEventLimit, 5ms);
}

platform::web::InvokeResult DesktopTake::stop() { return sim_->invoke("stop_recording_and_transcribe"); }

platform::web::InvokeResult DesktopTake::hand_over(const std::string& text, const std::string& record_id) {
    return sim_->invoke("system_paste_transcription",
                        {{"text", text}, {"recordId", record_id}, {"alreadyInApp", nullptr},
                         {"autoPaste", true}, {"autoCopy", false}});
}

bool DesktopTake::wait_for_field(const std::string& text, std::chrono::milliseconds limit) {
    // The real field's content arrives as a report with "text " in front of it; the simulated
    // field is read again every 5 ms.
    if (kind_ == DesktopKind::Real) return notes_->wait_for("text " + text, limit);
    return poll_until([&] { return field_text() == text; }, limit, 5ms);
}

bool DesktopTake::wait_for_clipboard_text(const std::string& text) {
    services::text_insertion::Insertion* insertion = nullptr;
    {
        // The lock covers only the fetching of the pointer; held during the polling, it would keep
        // others from the insertion for up to the whole limit. The pointer stays valid because
        // this is called from the body, which ends before stop_shell destroys the insertion.
        std::lock_guard lock(desktop_->insertion_mutex);
        insertion = desktop_->insertion.get();
    }
    return insertion != nullptr &&
           poll_until(
               [&] { return services::text_insertion::read_clipboard_text(*insertion) == text; },
               mt::testing::kEventLimit, 5ms);
}

bool DesktopTake::clear_field() {
    if (kind_ == DesktopKind::Real) {
        keyboard_->press_chord({XK_Control_L}, XK_a);
        keyboard_->press_chord({}, XK_Delete);
        // A field that was empty already has no change to report, so its text is looked at before
        // a report of empty text is awaited.
        return notes_->text().empty() || notes_->wait_for("text ");
    }
    auto& apps = dynamic_cast<platform::sim::SimDesktop&>(*sim_->app.platform.foreground);
    apps.set_field(apps.foreground_window(), u"");
    return true;
}

std::string DesktopTake::field_text() {
    if (kind_ == DesktopKind::Real) return notes_->text();
    auto& apps = dynamic_cast<platform::sim::SimDesktop&>(*sim_->app.platform.foreground);
    return base::text::utf16::from_utf16(apps.field_text(apps.foreground_window()));
}

}  // namespace mt::platform::linux_impl::testing
