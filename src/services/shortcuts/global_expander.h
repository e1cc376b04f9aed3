#pragma once
// The system-wide text expander: one per process. A thread of its own ("global-expander-hook")
// keeps a low-level keyboard and mouse hook installed while it runs; a typed trigger followed
// by a delimiter starts a short-lived worker that erases the trigger and pastes the expansion
// through the clipboard, then puts the user's clipboard back. The trigger table outlives the
// thread and is reloaded from the database whether the hooks run or not.
//
// Lock order: the database lock, then the trigger table's; the hook thread never takes the
// database lock.

#include "platform/input_hook.h"
#include "platform/key_translation.h"
#include "services/history/database_access.h"
#include "services/shortcuts/global_expander_keys.h"
#include "services/text_insertion/insertion.h"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace mt::services::shortcuts {

inline constexpr std::string_view kExpanderLogTarget = "marrowtindle_lib::services::global_expander";
inline constexpr std::string_view kExpanderHookLogTarget =
    "marrowtindle_lib::services::global_expander::hook";
inline constexpr std::string_view kExpanderHookThreadName = "global-expander-hook";
inline constexpr std::string_view kExpanderDidNotStart = "Global text expansion did not start in time";

inline constexpr std::chrono::milliseconds kExpanderStartTimeout{3000};
// Where the desktop lets no program hear keys typed into other applications (Wayland).
inline constexpr std::string_view kTypedKeysNotHeard =
    "This desktop lets no program hear what you type in other apps, so Global text expansion "
    "cannot work here. Triggers still expand in dictation, and spoken shortcuts work everywhere.";

// What the expander works with: text insertion's clipboard helpers, keys, windows, screen-lock
// test, time and threads; the low-level input source; the keyboard layouts.
struct ExpanderParts {
    text_insertion::Insertion& insertion;
    platform::InputHook& input;
    const platform::KeyTranslator& translator;
};

class GlobalExpander {
  public:
    explicit GlobalExpander(ExpanderParts parts);
    // Ends the hook thread and waits for every hook thread to end.
    ~GlobalExpander();
    GlobalExpander(const GlobalExpander&) = delete;
    GlobalExpander& operator=(const GlobalExpander&) = delete;

    // The command bodies. Each answers nothing or the error text.
    std::expected<void, std::string> start(const WithDatabase& with_database);
    void stop();
    std::expected<void, std::string> refresh(const WithDatabase& with_database);
    bool is_running() const { return state_.hook_running.load(); }

    // Waits until no hook thread is left (a stop does not wait for its thread).
    void wait_for_hook_threads();

    ExpanderState& state() { return state_; }
    std::chrono::milliseconds start_timeout = kExpanderStartTimeout;

  private:
    friend std::expected<void, std::string> reload_global_expander(GlobalExpander& expander,
                                                                   Database& database);
    struct HookThread;

    void run_expander_hook_thread(const std::shared_ptr<HookThread>& control);
    bool expander_keyboard_hook(const platform::KeyEvent& event);
    void replace_trigger_via_clipboard(const TypedMatch& match);

    ExpanderParts parts_;
    ExpanderState state_;

    std::mutex identity_mutex_;  // the running hook thread, or null
    std::shared_ptr<HookThread> hook_thread_;

    std::mutex threads_mutex_;
    std::condition_variable threads_done_;
    int live_threads_ = 0;
};

// Refills the trigger table with the enabled shortcuts; the caller holds the database lock.
// Called by the start and the refresh, and after a team pack or a command import changed the
// shortcuts.
std::expected<void, std::string> reload_global_expander(GlobalExpander& expander, Database& database);

}  // namespace mt::services::shortcuts
