#include "app/hotkeys/hotkey_hook.h"

#include "base/logging.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"

#include <future>
#include <system_error>
#include <thread>

namespace mt::app {

struct HotkeyHook::QuitSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool quit = false;

    void post_quit() {
        std::lock_guard lock(mutex);
        quit = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return quit; });
    }
};

namespace {

class PlatformKeys final : public KeyStateReader {
  public:
    // `seen_held`: the modifiers (kMod* bits) the hook saw go down and not yet up, counted as
    // held; 0 where the source's key state is the one at the event.
    PlatformKeys(const platform::InputHook& input, std::uint64_t seen_held)
        : input_(input), seen_held_(seen_held) {}
    // A generic modifier is down when either side is: some sources only report the side keys.
    bool is_down(std::uint32_t vk) const override {
        if (input_.key_down_now(vk)) return true;
        switch (vk) {
            case kVkControl:
                return (seen_held_ & kModCtrl) != 0 || input_.key_down_now(kVkLeftControl) ||
                       input_.key_down_now(kVkRightControl);
            case kVkShift:
                return (seen_held_ & kModShift) != 0 || input_.key_down_now(kVkLeftShift) ||
                       input_.key_down_now(kVkRightShift);
            case kVkMenu:
                return (seen_held_ & kModAlt) != 0 || input_.key_down_now(kVkLeftMenu) ||
                       input_.key_down_now(kVkRightMenu);
            case kVkLeftWin:
                return (seen_held_ & kModWin) != 0;
            default:
                return false;
        }
    }

  private:
    const platform::InputHook& input_;
    const std::uint64_t seen_held_;
};

KeyboardEvent to_keyboard_event(const platform::KeyEvent& e) {
    std::uint32_t message = e.key_down ? (e.system_key ? kMsgSysKeyDown : kMsgKeyDown)
                                       : (e.system_key ? kMsgSysKeyUp : kMsgKeyUp);
    return KeyboardEvent{message, e.virtual_key, e.time_ms, e.injected, e.extra_info};
}

std::uint32_t mouse_message(platform::MouseAction action) {
    switch (action) {
        case platform::MouseAction::LeftDown:
            return kMsgLeftButtonDown;
        case platform::MouseAction::LeftUp:
            return 0x0202;
        case platform::MouseAction::RightDown:
            return kMsgRightButtonDown;
        case platform::MouseAction::RightUp:
            return 0x0205;
        case platform::MouseAction::MiddleDown:
            return kMsgMiddleButtonDown;
        case platform::MouseAction::MiddleUp:
            return 0x0208;
        case platform::MouseAction::Move:
            return 0x0200;
        case platform::MouseAction::Wheel:
            return 0x020A;
    }
    return 0;
}

}  // namespace

HotkeyHook::HotkeyHook(platform::InputHook& input, const platform::Clock& clock,
                       std::uint64_t synthetic_tag)
    : input_(input), clock_(clock), synthetic_tag_(synthetic_tag) {}

HotkeyHook::~HotkeyHook() {
    std::shared_ptr<QuitSignal> current;
    {
        std::lock_guard lock(registry_mutex_);
        shutting_down_ = true;
        current = current_thread_;
    }
    if (current) current->post_quit();
    std::unique_lock lock(threads_mutex_);
    threads_done_.wait(lock, [this] { return live_threads_ == 0; });
}

std::uint64_t HotkeyHook::now_ms() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock_.steady_now().time_since_epoch())
                                          .count());
}

bool HotkeyHook::keyboard_installed() const {
    std::lock_guard lock(registry_mutex_);
    return keyboard_installed_;
}

bool HotkeyHook::mouse_installed() const {
    std::lock_guard lock(registry_mutex_);
    return mouse_installed_;
}

std::expected<void, std::string> HotkeyHook::install(PressHandler on_press) {
    {
        std::lock_guard lock(handler_mutex_);
        on_press_ = std::move(on_press);
    }
    const std::uint64_t generation = ++generation_;
    auto ready = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto answer = ready->get_future();
    {
        std::lock_guard lock(threads_mutex_);
        ++live_threads_;
    }
    try {
        platform::start_thread([this, generation, ready]() mutable {
            run_hook_thread(generation, std::move(ready));
            std::lock_guard lock(threads_mutex_);
            --live_threads_;
            threads_done_.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard lock(threads_mutex_);
        --live_threads_;
        return std::unexpected(fmt::format("Failed to spawn hotkey hook thread: {}", e.what()));
    }
    if (answer.wait_for(report_timeout) != std::future_status::ready) {
        // The thread keeps going and may still become the current hook.
        return std::unexpected(std::string(kHookDidNotStart));
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kHookDidNotStart));
    }
}

std::expected<void, std::string> HotkeyHook::restart() {
    std::lock_guard restart_lock(restart_mutex_);
    PressHandler handler;
    {
        std::lock_guard lock(handler_mutex_);
        if (!on_press_) return std::unexpected(std::string(kHookNotReady));
        handler = on_press_;
    }
    return install(std::move(handler));
}

void HotkeyHook::run_refresh(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (true) {
        {
            std::unique_lock lock(mutex);
            if (wake.wait_for(lock, stop, refresh_interval, [] { return false; }) ||
                stop.stop_requested()) {
                return;
            }
        }
        if (auto restarted = restart(); !restarted) {
            log::warn(kHookLogTarget, "[HotkeyHook] Refresh failed: {}", restarted.error());
        }
    }
}

void HotkeyHook::run_hook_thread(
    std::uint64_t generation,
    std::shared_ptr<std::promise<std::expected<void, std::string>>> ready) {
    platform::set_current_thread_name("recording-hotkey-hook");
    auto keyboard = input_.install_keyboard_hook(
        [this, generation](const platform::KeyEvent& e) { return keyboard_proc(generation, e); });
    if (!keyboard) {
        log::error(kHookLogTarget, "[HotkeyHook] Failed to install keyboard hook: {}",
                   keyboard.error());
        ready->set_value(std::unexpected(
            fmt::format("The recording shortcut could not be installed: {}", keyboard.error())));
        return;
    }
    auto mouse = input_.install_mouse_hook(
        [this, generation](const platform::MouseEvent& e) { mouse_proc(generation, e); });
    if (!mouse) {
        log::warn(kHookLogTarget, "[HotkeyHook] Click counter hook not installed: {}",
                  mouse.error());
    }

    auto quit = std::make_shared<QuitSignal>();
    {
        std::unique_lock lock(registry_mutex_);
        if (highest_generation_ > generation || shutting_down_) {
            const bool newer = !shutting_down_;
            lock.unlock();
            keyboard->reset();
            if (mouse) mouse->reset();
            if (newer) {
                log::warn(kHookLogTarget,
                          "[HotkeyHook] A newer hook took over first; this one is removed");
            }
            ready->set_value(std::unexpected(std::string(kNewerHookRunning)));
            return;
        }
        highest_generation_ = generation;
        state_.current_hook_generation = generation;
        keyboard_installed_ = true;
        mouse_installed_ = mouse.has_value();
        auto previous = std::exchange(current_thread_, quit);
        if (previous) previous->post_quit();
    }
    log::debug(kHookLogTarget, "[HotkeyHook] Recording hook installed on {}", input_.source_name());
    ready->set_value({});
    ready.reset();

    quit->wait();

    keyboard->reset();
    if (mouse) mouse->reset();
    {
        std::lock_guard lock(registry_mutex_);
        if (highest_generation_ == generation) {
            keyboard_installed_ = false;
            mouse_installed_ = false;
            if (current_thread_ == quit) current_thread_.reset();
        }
    }
    log::debug(kHookLogTarget, "[HotkeyHook] Hook removed, thread exiting");
}

bool HotkeyHook::keyboard_proc(std::uint64_t generation, const platform::KeyEvent& event) {
    // A source that does not swallow events reports them after the application had them, and
    // its key state is the one of that later moment: a chord whose modifiers were already let
    // go when its last key is read would not be seen. The hook's own record of the modifiers
    // it saw, in the order they came, holds for such a source.
    const PlatformKeys keys(input_, input_.swallows_events() ? 0 : state_.tracked_modifiers.load());
    const HookVerdict verdict = process_keyboard_event(state_, generation, to_keyboard_event(event),
                                                       now_ms(), keys, synthetic_tag_);
    if (verdict == HookVerdict::Pass) return false;
    if (verdict == HookVerdict::SwallowAndStart) {
        log::info(kHookLogTarget, "[HotkeyHook] Recording hotkey detected via {}", input_.source_name());
        std::lock_guard lock(handler_mutex_);
        if (on_press_) on_press_();
    }
    return true;
}

void HotkeyHook::mouse_proc(std::uint64_t generation, const platform::MouseEvent& event) {
    process_mouse_event(state_, generation,
                        MouseEvent{mouse_message(event.action), event.time_ms, event.injected});
}

}  // namespace mt::app
