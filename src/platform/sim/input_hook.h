#pragma once
// The low-level input source of the simulated desktop: a test injects key and mouse events,
// which pass the installed hooks newest first, on the injecting thread.

#include "platform/input_hook.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace mt::platform::sim {

class SimInputHook final : public InputHook {
  public:
    SimInputHook();
    ~SimInputHook() override;

    std::expected<std::unique_ptr<InputHookRegistration>, std::string> install_keyboard_hook(
        KeyHookProc proc) override;
    std::expected<std::unique_ptr<InputHookRegistration>, std::string> install_mouse_hook(
        MouseHookProc proc) override;
    // A generic modifier (Shift, Ctrl, Alt) is down while either of its sides is.
    bool key_down_now(std::uint32_t virtual_key) const override;
    bool caps_lock_on() const override;

    // Delivers the event and updates the key state; true when a hook swallowed it.
    bool inject_key(const KeyEvent& event);
    void inject_mouse(const MouseEvent& event);
    // Changes the key state without an event (a key held before the hook existed).
    void set_key_down(std::uint32_t virtual_key, bool down);
    // Caps Lock's toggle; a Caps Lock key-down also flips it.
    void set_caps_lock(bool on);
    // Answered by swallows_events; a hook's answer is followed either way.
    void set_swallows_events(bool swallows);
    bool swallows_events() const override;
    std::string_view source_name() const override { return "the simulated keyboard"; }
    std::size_t keyboard_hook_count() const;
    // The next install fails with `error`.
    void fail_next_install(std::string error);

    struct Hooks;

  private:
    std::shared_ptr<Hooks> hooks_;
};

}  // namespace mt::platform::sim
