#include "app/hotkeys/hotkey_processor.h"

namespace mt::app {
namespace {

bool is_key_down(std::uint32_t message) {
    return message == kMsgKeyDown || message == kMsgSysKeyDown;
}

// The tracked bit of a modifier key, 0 for every other key.
std::uint64_t modifier_bit(std::uint32_t vk) {
    switch (vk) {
        case kVkControl:
        case kVkLeftControl:
        case kVkRightControl:
            return kModCtrl;
        case kVkShift:
        case kVkLeftShift:
        case kVkRightShift:
            return kModShift;
        case kVkMenu:
        case kVkLeftMenu:
        case kVkRightMenu:
            return kModAlt;
        case kVkLeftWin:
        case kVkRightWin:
            return kModWin;
        default:
            return 0;
    }
}

std::uint64_t elapsed_ms(std::uint64_t now, std::uint64_t then) {
    if (then == kNeverMs) return kNeverMs;
    return now >= then ? now - then : 0;
}

// An older hook that is still installed passes what the current one has already seen.
bool seen_by_current_hook(std::atomic<std::uint64_t>& last_id, std::uint64_t id,
                          std::uint64_t thread_generation,
                          const std::atomic<std::uint64_t>& current_generation) {
    if (thread_generation == current_generation.load()) {
        last_id.store(id);
        return false;
    }
    return id == last_id.load();
}

}  // namespace

std::uint64_t keyboard_event_id(const KeyboardEvent& event) {
    return (std::uint64_t{event.message} & 0xFFFF) | (std::uint64_t{event.time} << 16) |
           ((std::uint64_t{event.vk} & 0xFFFF) << 48);
}

std::uint64_t mouse_event_id(const MouseEvent& event) {
    return (std::uint64_t{event.message} & 0xFFFF) | (std::uint64_t{event.time} << 16);
}

HookVerdict process_keyboard_event(HotkeyHookState& state, std::uint64_t thread_generation,
                                   const KeyboardEvent& event, std::uint64_t now_ms,
                                   const KeyStateReader& keys, std::uint64_t synthetic_tag) {
    if (thread_generation == 0) return HookVerdict::Pass;
    if (seen_by_current_hook(state.last_keyboard_event_id, keyboard_event_id(event),
                             thread_generation, state.current_hook_generation)) {
        return HookVerdict::Pass;
    }

    // Only both marks together make an event the program's own.
    const bool own = event.injected && event.extra_info == synthetic_tag;
    const bool down = is_key_down(event.message);
    const std::uint64_t bit = modifier_bit(event.vk);
    if (bit != 0) {
        if (own) {
            state.last_synthetic_modifier_ms.store(now_ms);
        } else if (down) {
            state.tracked_modifiers.fetch_or(bit);
        } else {
            state.tracked_modifiers.fetch_and(~bit);
        }
    }
    if (!down || own) return HookVerdict::Pass;

    const RecordingHotkey hotkey = state.recording_hotkey();
    if (event.vk != hotkey.vk) {
        if (bit == 0 && event.vk != kVkCapital) state.hook_key_presses.fetch_add(1);
        return HookVerdict::Pass;
    }

    // The program's own typing may have released a modifier the user still holds; for a
    // short while the hook's own record of the user's keys is trusted over the key state.
    const bool trust_tracked =
        elapsed_ms(now_ms, state.last_synthetic_modifier_ms.load()) <= kOwnModifierTrustMs;
    const std::uint64_t tracked = trust_tracked ? state.tracked_modifiers.load() : 0;
    const bool ctrl = keys.is_down(kVkControl) || (tracked & kModCtrl);
    const bool shift = keys.is_down(kVkShift) || (tracked & kModShift);
    const bool alt = keys.is_down(kVkMenu) || (tracked & kModAlt);
    const bool win = keys.is_down(kVkLeftWin) || keys.is_down(kVkRightWin) || (tracked & kModWin);
    if (ctrl != hotkey.ctrl || shift != hotkey.shift || alt != hotkey.alt || win != hotkey.win) {
        state.hook_key_presses.fetch_add(1);
        return HookVerdict::Pass;
    }

    if (elapsed_ms(now_ms, state.last_hotkey_press_ms.load()) < kHotkeyDebounceMs) {
        return HookVerdict::Swallow;
    }
    state.last_hotkey_press_ms.store(now_ms);
    return HookVerdict::SwallowAndStart;
}

HookVerdict process_mouse_event(HotkeyHookState& state, std::uint64_t thread_generation,
                                const MouseEvent& event) {
    if (thread_generation == 0) return HookVerdict::Pass;
    if (seen_by_current_hook(state.last_mouse_event_id, mouse_event_id(event), thread_generation,
                             state.current_hook_generation)) {
        return HookVerdict::Pass;
    }
    const bool button_down = event.message == kMsgLeftButtonDown ||
                             event.message == kMsgRightButtonDown ||
                             event.message == kMsgMiddleButtonDown;
    if (button_down && !event.injected) state.hook_clicks.fetch_add(1);
    return HookVerdict::Pass;
}

}  // namespace mt::app
