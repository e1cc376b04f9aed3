/*
 * Holds the simulated key state and the installed hook procedures in one shared block guarded by a
 * mutex. Installing stores a procedure under a rising id and returns a registration whose
 * destructor removes it. Injecting an event copies the procedures under the lock and calls them
 * after releasing it, so a procedure may call back into this source. A keyboard procedure that
 * returns true ends the delivery; a mouse event goes to each non-empty procedure.
 */
#include "platform/sim/input_hook.h"

#include "platform/synthetic_input.h"

#include <optional>
#include <vector>

namespace mt::platform::sim {

// Shared with the registrations so that a hook removed after the source is gone is harmless.
struct SimInputHook::Hooks {
    std::mutex mutex;
    // Both maps draw from this counter and ids are not reused, so a registration can erase only
    // its own entry.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, KeyHookProc> keyboard;  // ascending id: oldest first
    std::map<std::uint64_t, MouseHookProc> mouse;
    std::set<std::uint32_t> keys_down;
    bool caps_lock = false;
    bool swallows = true;
    std::optional<std::string> next_failure;
};

namespace {

class Registration final : public InputHookRegistration {
  public:
    Registration(std::weak_ptr<SimInputHook::Hooks> hooks, std::uint64_t id, bool keyboard)
        : hooks_(std::move(hooks)), id_(id), keyboard_(keyboard) {}
    ~Registration() override {
        // The locked pointer is declared before the guard, so the block outlives the unlocking
        // even if the source goes away meanwhile.
        auto hooks = hooks_.lock();
        if (!hooks) return;
        std::lock_guard lock(hooks->mutex);
        if (keyboard_) {
            hooks->keyboard.erase(id_);
        } else {
            hooks->mouse.erase(id_);
        }
    }

  private:
    std::weak_ptr<SimInputHook::Hooks> hooks_;
    std::uint64_t id_;
    bool keyboard_;
};

}  // namespace

SimInputHook::SimInputHook() : hooks_(std::make_shared<Hooks>()) {}
SimInputHook::~SimInputHook() = default;

namespace {

// Adds `proc` to `hooks` under the next id, unless an install failure is pending.
template <class Proc>
std::expected<std::unique_ptr<InputHookRegistration>, std::string> install(
    const std::shared_ptr<SimInputHook::Hooks>& shared, std::map<std::uint64_t, Proc>& hooks,
    Proc proc, bool keyboard) {
    std::lock_guard lock(shared->mutex);
    // The failure is used up by one install of either kind, and returns before an id is taken or a
    // procedure stored.
    if (shared->next_failure) {
        auto e = std::move(*shared->next_failure);
        shared->next_failure.reset();
        return std::unexpected(e);
    }
    auto id = shared->next_id++;
    hooks.emplace(id, std::move(proc));
    return std::make_unique<Registration>(shared, id, keyboard);
}

}  // namespace

std::expected<std::unique_ptr<InputHookRegistration>, std::string>
SimInputHook::install_keyboard_hook(KeyHookProc proc) {
    return install(hooks_, hooks_->keyboard, std::move(proc), true);
}

std::expected<std::unique_ptr<InputHookRegistration>, std::string> SimInputHook::install_mouse_hook(
    MouseHookProc proc) {
    return install(hooks_, hooks_->mouse, std::move(proc), false);
}

bool SimInputHook::key_down_now(std::uint32_t virtual_key) const {
    std::lock_guard lock(hooks_->mutex);
    const auto& down = hooks_->keys_down;
    if (down.contains(virtual_key)) return true;
    // Shift, Ctrl and Alt, and their left and right keys.
    if (virtual_key >= kVkShift && virtual_key <= kVkMenu) {
        // Each modifier has a left and a right code side by side, hence the factor of two. With
        // the Windows codes, Alt (0x12) is two past Shift (0x10), giving 0xA0 + 4 = 0xA4 for the
        // left key and 0xA5 for the right.
        const std::uint32_t left = kVkLeftShift + 2 * (virtual_key - kVkShift);
        return down.contains(left) || down.contains(left + 1);
    }
    return false;
}

bool SimInputHook::caps_lock_on() const {
    std::lock_guard lock(hooks_->mutex);
    return hooks_->caps_lock;
}

void SimInputHook::set_swallows_events(bool swallows) {
    std::lock_guard lock(hooks_->mutex);
    hooks_->swallows = swallows;
}

bool SimInputHook::swallows_events() const {
    std::lock_guard lock(hooks_->mutex);
    return hooks_->swallows;
}

void SimInputHook::set_caps_lock(bool on) {
    std::lock_guard lock(hooks_->mutex);
    hooks_->caps_lock = on;
}

bool SimInputHook::inject_key(const KeyEvent& event) {
    std::vector<KeyHookProc> procs;
    {
        std::lock_guard lock(hooks_->mutex);
        // The system's key state changes before the hooks are asked, as on the real desktop.
        if (event.key_down) {
            // A repeated key-down while Caps Lock is held must not flip the toggle again, so this
            // test has to come before the key is inserted below.
            if (event.virtual_key == kVkCapital && !hooks_->keys_down.contains(kVkCapital)) {
                hooks_->caps_lock = !hooks_->caps_lock;
            }
            hooks_->keys_down.insert(event.virtual_key);
        } else {
            hooks_->keys_down.erase(event.virtual_key);
        }
        // Ids rise with each install, so walking backwards puts the newest procedure first. The
        // copies also mean that a hook removed during delivery can still receive this event.
        for (auto it = hooks_->keyboard.rbegin(); it != hooks_->keyboard.rend(); ++it) {
            procs.push_back(it->second);
        }
    }
    for (auto& proc : procs) {
        // Older procedures do not see a swallowed event, but the key state changed above stays
        // changed.
        if (proc && proc(event)) return true;
    }
    return false;
}

void SimInputHook::inject_mouse(const MouseEvent& event) {
    std::vector<MouseHookProc> procs;
    {
        std::lock_guard lock(hooks_->mutex);
        for (auto it = hooks_->mouse.rbegin(); it != hooks_->mouse.rend(); ++it) {
            procs.push_back(it->second);
        }
    }
    for (auto& proc : procs) {
        if (proc) proc(event);
    }
}

// Marking Caps Lock as down here leaves its toggle alone, and a key-down injected afterwards then
// counts as a repeat.
void SimInputHook::set_key_down(std::uint32_t virtual_key, bool down) {
    std::lock_guard lock(hooks_->mutex);
    if (down) {
        hooks_->keys_down.insert(virtual_key);
    } else {
        hooks_->keys_down.erase(virtual_key);
    }
}

std::size_t SimInputHook::keyboard_hook_count() const {
    std::lock_guard lock(hooks_->mutex);
    return hooks_->keyboard.size();
}

void SimInputHook::fail_next_install(std::string error) {
    std::lock_guard lock(hooks_->mutex);
    // A second call before any install replaces the earlier error.
    hooks_->next_failure = std::move(error);
}

}  // namespace mt::platform::sim
