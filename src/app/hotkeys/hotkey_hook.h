#pragma once
// The recording hot-key hook: low-level keyboard and mouse hooks installed by a thread of their
// own. The hook is never edited in place: every install starts a new generation on a new
// thread, and the older thread removes itself once the newer one has taken over.

#include "app/hotkeys/hotkey_processor.h"
#include "platform/clock.h"
#include "platform/input_hook.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace mt::app {

inline constexpr std::string_view kHookLogTarget = "marrowtindle_lib::platform::windows";
inline constexpr std::string_view kHookNotReady =
    "The recording shortcut is not ready yet. Try again in a moment.";
inline constexpr std::string_view kHookDidNotStart =
    "The recording shortcut hook did not start in time";
inline constexpr std::string_view kNewerHookRunning =
    "A newer recording shortcut hook is already running.";

class HotkeyHook {
  public:
    // What an accepted press starts: the hot-key task, handed to the async runtime. Never waited
    // for by the hook.
    using PressHandler = std::function<void()>;

    HotkeyHook(platform::InputHook& input, const platform::Clock& clock,
               std::uint64_t synthetic_tag);
    // Ends the current hook thread and waits for every hook thread to end.
    ~HotkeyHook();
    HotkeyHook(const HotkeyHook&) = delete;
    HotkeyHook& operator=(const HotkeyHook&) = delete;

    // Keeps `on_press` for every later restart and starts a new hook thread; answers once that
    // thread has reported, at most about 3 s later.
    std::expected<void, std::string> install(PressHandler on_press);
    // A new hook thread with the kept handler; restarts run one after another.
    std::expected<void, std::string> restart();
    // The refresh thread's body: a restart every 60 s until `stop`.
    void run_refresh(std::stop_token stop);

    HotkeyHookState& state() { return state_; }
    // Whether the current generation's hooks are installed (the user-activity count exists
    // only while both are).
    bool keyboard_installed() const;
    bool mouse_installed() const;
    // Where the key events come from, as the log names it.
    std::string_view source_name() const { return input_.source_name(); }

    // How long a thread may take to report before install gives up on it.
    std::chrono::milliseconds report_timeout{3000};
    std::chrono::milliseconds refresh_interval{60000};

  private:
    struct QuitSignal;
    void run_hook_thread(std::uint64_t generation,
                         std::shared_ptr<std::promise<std::expected<void, std::string>>> ready);
    bool keyboard_proc(std::uint64_t generation, const platform::KeyEvent& event);
    void mouse_proc(std::uint64_t generation, const platform::MouseEvent& event);
    std::uint64_t now_ms() const;

    platform::InputHook& input_;
    const platform::Clock& clock_;
    const std::uint64_t synthetic_tag_;
    HotkeyHookState state_;

    std::mutex handler_mutex_;  // hook_app_handle
    PressHandler on_press_;
    std::mutex restart_mutex_;
    std::atomic<std::uint64_t> generation_{0};

    mutable std::mutex registry_mutex_;
    std::uint64_t highest_generation_ = 0;
    bool keyboard_installed_ = false;
    bool mouse_installed_ = false;
    std::shared_ptr<QuitSignal> current_thread_;
    bool shutting_down_ = false;

    std::mutex threads_mutex_;
    std::condition_variable threads_done_;
    int live_threads_ = 0;
};

}  // namespace mt::app
