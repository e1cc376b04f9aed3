#pragma once
// A dictation take reached the way the user and the main window reach it, in this process: the
// recording hot key pressed, a spoken clip heard by the microphone, the window's stop when the
// back end asks for it, and the window's hand-over of the text into another application's field.
// On the real desktop the platform is the Linux one (GTK on the session's X server, the XInput2
// keys, XTest typing, the CLIPBOARD selection, PortAudio through the test's own sound server)
// and the field is notes_app.py's; on the simulated desktop it is the simulated notes window.
// Shared by the end-to-end test and the latency benchmark.

#include "support/release_tables.h"
#include "support/sim_app.h"
#include "support/wait_limits.h"
#include "support/window_events.h"

#include "app/desktop/desktop.h"
#include "services/database/database.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace mt::platform::linux_impl::testing {

class NotesApp;
class OtherClient;
class SoundServer;

enum class DesktopKind { Real, Simulated };

class DesktopTake {
  public:
    // On the GTK thread (after start_desktop_once for the real desktop). The program's folders
    // are under `root`; the real desktop's sound server and notes window are started here.
    DesktopTake(const std::filesystem::path& root, DesktopKind kind);
    ~DesktopTake();
    DesktopTake(const DesktopTake&) = delete;
    DesktopTake& operator=(const DesktopTake&) = delete;

    // Why the desktop could not be prepared; empty when it was.
    const std::string& problem() const { return problem_; }

    // Serves the event loop on this thread, the GTK thread, while `body` runs on a thread of its
    // own. Before `body` the shell starts (page host, the main window's event stream, the
    // desktop with the recording hot key, the database, the tiny generated model as the engine);
    // after it the shell stops. The start's or the stop's error, or empty.
    std::string serve_while(const std::function<void()>& body);

    // From `body`:
    // The recording hot key (Ctrl+Shift+Space) as the user presses it; presses closer together
    // than the hook's debounce count as one, so this waits that out first.
    void press_recording_hotkey();
    // The clip (a 48 kHz WAV) spoken into the microphone: played into the null sink on the real
    // desktop, which takes as long as the clip; handed to the simulated microphone at once.
    bool speak(const std::filesystem::path& clip);
    // Waits, with a bound, until the take holds `seconds` of audio.
    bool wait_for_recorded(double seconds);
    // The window's stop after "global-toggle-recording", and its hand-over of the text.
    platform::web::InvokeResult stop();
    platform::web::InvokeResult hand_over(const std::string& text, const std::string& record_id);
    // Waits until the notes field holds `text` (the real one reports every change).
    bool wait_for_field(const std::string& text, std::chrono::milliseconds limit = mt::testing::kEventLimit);
    std::string field_text();
    // Empties the notes field, as the user would with Ctrl+A and Delete.
    bool clear_field();
    // Waits, with a bound, until the clipboard's text, as the program reads it, is `text`.
    bool wait_for_clipboard_text(const std::string& text);

    mt::testing::SimApp& sim() { return *sim_; }
    mt::testing::WindowEvents& window() { return *window_; }
    services::Database& database() { return *sim_->app.state->database->get(); }
    NotesApp* notes() { return notes_.get(); }

  private:
    class CountedPacing;
    std::string start_shell();
    std::string stop_shell();

    DesktopKind kind_;
    std::string problem_;
    std::unique_ptr<SoundServer> sound_;
    std::unique_ptr<NotesApp> notes_;
    std::unique_ptr<OtherClient> keyboard_;
    std::unique_ptr<mt::testing::SimApp> sim_;
    services::app_config::AppContext context_;
    std::unique_ptr<mt::testing::WindowEvents> window_;
    std::unique_ptr<base::TaskScheduler> tasks_;
    std::unique_ptr<app::Desktop> desktop_;
    CountedPacing* pacing_ = nullptr;  // the desktop's insertion pacing
    std::chrono::steady_clock::time_point last_press_;
    std::uint32_t stamp_ = 0;
    std::optional<mt::testing::ScopedReleaseValues> accepted_;  // the tiny model as the release's
};

}  // namespace mt::platform::linux_impl::testing
