#pragma once
// The decision half of the recording hot-key hook: one low-level keyboard or mouse event in,
// pass or swallow out. It runs inside the operating system's input hook, so it never blocks,
// allocates or does input and output; starting the take is left to the caller.

#include "app/hotkeys/recording_chord.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

namespace mt::app {

// Message identifiers as low-level hooks deliver them.
inline constexpr std::uint32_t kMsgKeyDown = 0x0100;
inline constexpr std::uint32_t kMsgKeyUp = 0x0101;
inline constexpr std::uint32_t kMsgSysKeyDown = 0x0104;
inline constexpr std::uint32_t kMsgSysKeyUp = 0x0105;
inline constexpr std::uint32_t kMsgLeftButtonDown = 0x0201;
inline constexpr std::uint32_t kMsgRightButtonDown = 0x0204;
inline constexpr std::uint32_t kMsgMiddleButtonDown = 0x0207;

// Virtual-key codes the rules name.
inline constexpr std::uint32_t kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkCapital = 20;
inline constexpr std::uint32_t kVkLeftWin = 91, kVkRightWin = 92;
inline constexpr std::uint32_t kVkLeftShift = 160, kVkRightShift = 161;
inline constexpr std::uint32_t kVkLeftControl = 162, kVkRightControl = 163;
inline constexpr std::uint32_t kVkLeftMenu = 164, kVkRightMenu = 165;

// Bits of `tracked_modifiers`.
inline constexpr std::uint64_t kModCtrl = 1, kModShift = 2, kModAlt = 4, kModWin = 8;

// A time stamp that was never set: longer ago than any limit.
inline constexpr std::uint64_t kNeverMs = std::numeric_limits<std::uint64_t>::max();

inline constexpr std::uint64_t kHotkeyDebounceMs = 200;
inline constexpr std::uint64_t kOwnModifierTrustMs = 999;

struct KeyboardEvent {
    std::uint32_t message = kMsgKeyDown;
    std::uint32_t vk = 0;
    std::uint32_t time = 0;  // the event's own time stamp
    bool injected = false;
    std::uint64_t extra_info = 0;
};

struct MouseEvent {
    std::uint32_t message = 0;
    std::uint32_t time = 0;
    bool injected = false;
};

// The physical key state (asynchronous key state) at the moment of the event.
class KeyStateReader {
  public:
    virtual ~KeyStateReader() = default;
    virtual bool is_down(std::uint32_t vk) const = 0;
};

// Everything the hook procedures share across events and hook generations.
struct HotkeyHookState {
    std::atomic<std::uint64_t> current_hook_generation{0};
    std::atomic<std::uint64_t> last_hotkey_press_ms{kNeverMs};
    std::atomic<std::uint64_t> tracked_modifiers{0};
    std::atomic<std::uint64_t> last_synthetic_modifier_ms{kNeverMs};
    std::atomic<std::uint64_t> last_keyboard_event_id{0};
    std::atomic<std::uint64_t> last_mouse_event_id{0};
    std::atomic<std::uint64_t> hook_key_presses{0};
    std::atomic<std::uint64_t> hook_clicks{0};

    RecordingHotkey recording_hotkey() const {
        std::lock_guard lock(hotkey_mutex_);
        return hotkey_;
    }
    // Returns the chord it replaced.
    RecordingHotkey replace_recording_hotkey(const RecordingHotkey& hotkey) {
        std::lock_guard lock(hotkey_mutex_);
        RecordingHotkey old = hotkey_;
        hotkey_ = hotkey;
        return old;
    }

  private:
    mutable std::mutex hotkey_mutex_;
    RecordingHotkey hotkey_{};
};

enum class HookVerdict {
    Pass,            // hand the event on to the next hook
    Swallow,         // keep it from the application in front
    SwallowAndStart  // an accepted press: swallow it and start the hot-key task
};

// `thread_generation` is the generation of the hook thread the procedure runs on (0 on any
// other thread); `synthetic_tag` marks the program's own injected input.
HookVerdict process_keyboard_event(HotkeyHookState& state, std::uint64_t thread_generation,
                                   const KeyboardEvent& event, std::uint64_t now_ms,
                                   const KeyStateReader& keys, std::uint64_t synthetic_tag);

// Counts the user's clicks; the mouse hook never swallows anything.
HookVerdict process_mouse_event(HotkeyHookState& state, std::uint64_t thread_generation,
                                const MouseEvent& event);

std::uint64_t keyboard_event_id(const KeyboardEvent& event);
std::uint64_t mouse_event_id(const MouseEvent& event);

}  // namespace mt::app
