// Nanoseconds per event in the recording hot-key processor. It runs inside the low-level input
// hook, where every key of the desktop waits for it.

#include "app/hotkeys/hotkey_processor.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mt::app;

constexpr std::uint64_t kTag = 0x4D54'0001;

class HeldKeys final : public KeyStateReader {
  public:
    bool is_down(std::uint32_t vk) const override { return vk == kVkControl || vk == kVkShift; }
};

// One keyboard event of the given kind, again and again, on the current hook.
void run_key_events(benchmark::State& state, std::uint32_t message, std::uint32_t vk) {
    HotkeyHookState hook;
    hook.current_hook_generation = 1;
    HeldKeys keys;
    std::uint32_t t = 0;
    for (auto _ : state) {
        KeyboardEvent e{message, vk, ++t, false, 0};
        benchmark::DoNotOptimize(process_keyboard_event(hook, 1, e, t, keys, kTag));
    }
}

void BM_OrdinaryKeyDown(benchmark::State& state) { run_key_events(state, kMsgKeyDown, 'A'); }
BENCHMARK(BM_OrdinaryKeyDown);

void BM_KeyUp(benchmark::State& state) { run_key_events(state, kMsgKeyUp, 'A'); }
BENCHMARK(BM_KeyUp);

void BM_ModifierKeyDown(benchmark::State& state) {
    run_key_events(state, kMsgKeyDown, kVkLeftShift);
}
BENCHMARK(BM_ModifierKeyDown);

// The chord itself, mostly swallowed by the 200 ms rule: the full modifier test every time.
void BM_MatchingChord(benchmark::State& state) { run_key_events(state, kMsgKeyDown, 32); }
BENCHMARK(BM_MatchingChord);

// An older hook still installed beside the current one.
void BM_OlderHookDuplicate(benchmark::State& state) {
    HotkeyHookState hook;
    hook.current_hook_generation = 2;
    HeldKeys keys;
    std::uint32_t t = 0;
    for (auto _ : state) {
        KeyboardEvent e{kMsgKeyDown, 'A', ++t, false, 0};
        process_keyboard_event(hook, 2, e, t, keys, kTag);
        benchmark::DoNotOptimize(process_keyboard_event(hook, 1, e, t, keys, kTag));
    }
}
BENCHMARK(BM_OlderHookDuplicate);

void BM_MouseClick(benchmark::State& state) {
    HotkeyHookState hook;
    hook.current_hook_generation = 1;
    std::uint32_t t = 0;
    for (auto _ : state) {
        MouseEvent e{kMsgLeftButtonDown, ++t, false};
        benchmark::DoNotOptimize(process_mouse_event(hook, 1, e));
    }
}
BENCHMARK(BM_MouseClick);

}  // namespace
