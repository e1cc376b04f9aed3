#include "app/hotkeys/hotkey_hook.h"
#include "app/hotkeys/recording_shortcut_change.h"
#include "platform/synthetic_input_tag.h"
#include "desktop_fixture.h"
#include "log_capture.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/input_hook.h"
#include "support/wait_limits.h"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

// The sim's input source, with a gate that can hold the next keyboard-hook install.
class GatedInput final : public platform::InputHook {
  public:
    platform::sim::SimInputHook sim;

    void hold_next_install() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Until the held install has reached the gate: on a loaded machine its thread may start
    // only after a later install, which must not be the one held.
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return holding_; });
    }

    std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string>
    install_keyboard_hook(platform::KeyHookProc proc) override {
        {
            std::unique_lock lock(mutex_);
            if (hold_) {
                hold_ = false;
                holding_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
            }
        }
        return sim.install_keyboard_hook(std::move(proc));
    }
    std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string> install_mouse_hook(
        platform::MouseHookProc proc) override {
        return sim.install_mouse_hook(std::move(proc));
    }
    bool key_down_now(std::uint32_t vk) const override { return sim.key_down_now(vk); }
    bool caps_lock_on() const override { return sim.caps_lock_on(); }
    bool swallows_events() const override { return sim.swallows_events(); }
    std::string_view source_name() const override { return sim.source_name(); }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool hold_ = false;
    bool holding_ = false;
    bool released_ = false;
};

class HotkeyHookTest : public ::testing::Test {
  public:
    HotkeyHookTest() : hook(input, clock, platform::kSyntheticInputTag) {}
    // A failed check must not leave a held install waiting while the hook is torn down.
    ~HotkeyHookTest() override { input.release(); }

    platform::KeyEvent key(std::uint32_t vk, bool down) {
        clock.advance(1s);  // well apart, and distinct time stamps
        return platform::KeyEvent{vk, down, false, false, 0, ++stamp};
    }

    // Presses Ctrl+Shift+Space and releases it; true when the Space key-down was swallowed.
    bool press_default_chord() {
        EXPECT_FALSE(input.sim.inject_key(key(kVkLeftControl, true)));
        EXPECT_FALSE(input.sim.inject_key(key(kVkLeftShift, true)));
        const bool swallowed = input.sim.inject_key(key(32, true));
        EXPECT_FALSE(input.sim.inject_key(key(32, false)));
        EXPECT_FALSE(input.sim.inject_key(key(kVkLeftShift, false)));
        EXPECT_FALSE(input.sim.inject_key(key(kVkLeftControl, false)));
        return swallowed;
    }

    // The older thread removes its hooks once the newer one told it to quit.
    void wait_for_hook_count(std::size_t count) {
        for (int i = 0; i < 500 && input.sim.keyboard_hook_count() != count; ++i) {
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(input.sim.keyboard_hook_count(), count);
    }

    LogCapture log;
    platform::sim::FakeClock clock;
    GatedInput input;
    std::atomic<int> presses{0};
    std::uint32_t stamp = 0;
    HotkeyHook hook;
};

TEST_F(HotkeyHookTest, CatchesTheChordAndCountsTheUsersInput) {
    EXPECT_EQ(hook.restart().error(),
              "The recording shortcut is not ready yet. Try again in a moment.");
    ASSERT_TRUE(hook.install([this] { ++presses; }).has_value());
    EXPECT_TRUE(hook.keyboard_installed());
    EXPECT_TRUE(hook.mouse_installed());
    EXPECT_TRUE(press_default_chord());
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(log.contains("[HotkeyHook] Recording hotkey detected via the simulated keyboard"));

    EXPECT_FALSE(input.sim.inject_key(key('A', true)));
    input.sim.inject_mouse({platform::MouseAction::LeftDown, false, ++stamp});
    input.sim.inject_mouse({platform::MouseAction::LeftDown, true, ++stamp});
    EXPECT_EQ(hook.state().hook_key_presses.load(), 1u);
    EXPECT_EQ(hook.state().hook_clicks.load(), 1u);
}

// A source that reports keys after the application had them (X11) answers the key state of the
// moment it is asked: a quick chord's modifiers are already up when its Space is read. The
// modifiers the hook saw go down count there; a source whose key state is the event's own
// keeps to that state.
TEST_F(HotkeyHookTest, AQuickChordCountsOnASourceThatReportsAfterTheFact) {
    ASSERT_TRUE(hook.install([this] { ++presses; }).has_value());
    for (const bool swallows : {false, true}) {
        input.sim.set_swallows_events(swallows);
        const int before = presses.load();
        input.sim.inject_key(key(kVkLeftControl, true));
        input.sim.inject_key(key(kVkLeftShift, true));
        input.sim.set_key_down(kVkLeftControl, false);
        input.sim.set_key_down(kVkLeftShift, false);
        input.sim.inject_key(key(32, true));
        EXPECT_EQ(presses.load() - before, swallows ? 0 : 1) << "swallows " << swallows;
        for (const std::uint32_t vk : {32u, kVkLeftShift, kVkLeftControl}) input.sim.inject_key(key(vk, false));
        // Once the hook saw them go up, they no longer count.
        input.sim.inject_key(key(32, true));
        input.sim.inject_key(key(32, false));
        EXPECT_EQ(presses.load() - before, swallows ? 0 : 1) << "swallows " << swallows;
    }
}

TEST_F(HotkeyHookTest, ARestartReplacesTheHookWithoutActingTwice) {
    ASSERT_TRUE(hook.install([this] { ++presses; }).has_value());
    ASSERT_TRUE(hook.restart().has_value());
    EXPECT_EQ(hook.state().current_hook_generation.load(), 2u);
    wait_for_hook_count(1);
    EXPECT_TRUE(press_default_chord());
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(hook.keyboard_installed());
}

TEST_F(HotkeyHookTest, ConcurrentRestartsRunOneAfterAnotherAndTheLastStays) {
    ASSERT_TRUE(hook.install([this] { ++presses; }).has_value());
    std::thread a([this] { EXPECT_TRUE(hook.restart().has_value()); });
    std::thread b([this] { EXPECT_TRUE(hook.restart().has_value()); });
    a.join();
    b.join();
    EXPECT_EQ(hook.state().current_hook_generation.load(), 3u);
    wait_for_hook_count(1);
}

TEST_F(HotkeyHookTest, ALateThreadBacksOutWhenANewerOneTookOver) {
    hook.report_timeout = 50ms;
    input.hold_next_install();
    auto late = hook.install([this] { ++presses; });
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), "The recording shortcut hook did not start in time");
    input.wait_until_held();
    // The restart's own thread reports in its own time: the short limit was the held install's.
    hook.report_timeout = mt::testing::kEventLimit;
    ASSERT_TRUE(hook.restart().has_value());  // generation 2 becomes current
    EXPECT_EQ(hook.state().current_hook_generation.load(), 2u);
    input.release();  // generation 1 installs now, too late
    for (int i = 0; i < 500 && !log.contains("A newer hook took over first"); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(log.contains("[HotkeyHook] A newer hook took over first; this one is removed"));
    wait_for_hook_count(1);
    EXPECT_EQ(hook.state().current_hook_generation.load(), 2u);
    EXPECT_TRUE(press_default_chord());
    EXPECT_EQ(presses, 1);
}

TEST_F(HotkeyHookTest, InstallFailuresAreReported) {
    input.sim.fail_next_install("access denied");
    auto failed = hook.install([] {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "The recording shortcut could not be installed: access denied");
    EXPECT_TRUE(log.contains("[HotkeyHook] Failed to install keyboard hook: access denied"));
    EXPECT_FALSE(hook.keyboard_installed());

    // The mouse hook failing leaves the keyboard hook working, without an activity count.
    struct FailMouse final : platform::InputHook {
        platform::sim::SimInputHook& sim;
        explicit FailMouse(platform::sim::SimInputHook& s) : sim(s) {}
        std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string>
        install_keyboard_hook(platform::KeyHookProc proc) override {
            return sim.install_keyboard_hook(std::move(proc));
        }
        std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string>
        install_mouse_hook(platform::MouseHookProc) override {
            return std::unexpected(std::string("no mouse"));
        }
        bool key_down_now(std::uint32_t vk) const override { return sim.key_down_now(vk); }
        bool caps_lock_on() const override { return sim.caps_lock_on(); }
    } fail_mouse(input.sim);
    HotkeyHook keyboard_only(fail_mouse, clock, platform::kSyntheticInputTag);
    ASSERT_TRUE(keyboard_only.install([this] { ++presses; }).has_value());
    EXPECT_TRUE(log.contains("[HotkeyHook] Click counter hook not installed: no mouse"));
    EXPECT_TRUE(keyboard_only.keyboard_installed());
    EXPECT_FALSE(keyboard_only.mouse_installed());
}

TEST_F(HotkeyHookTest, TheRefreshReplacesTheHookUntilStopped) {
    hook.refresh_interval = 5ms;
    {
        std::jthread refresh([this](std::stop_token stop) { hook.run_refresh(stop); });
        for (int i = 0;
             i < 500 &&
             !log.contains("[HotkeyHook] Refresh failed: The recording shortcut is not ready yet.");
             ++i) {
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_TRUE(
            log.contains("[HotkeyHook] Refresh failed: The recording shortcut is not ready yet."));
    }
    // With the refresh running, a refresh that installs between this install's numbering and its
    // registration rightly wins ("A newer recording shortcut hook is already running."): the
    // first install happens while no refresh runs.
    ASSERT_TRUE(hook.install([] {}).has_value());
    std::jthread refresh([this](std::stop_token stop) { hook.run_refresh(stop); });
    for (int i = 0; i < 500 && hook.state().current_hook_generation.load() < 3; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(hook.state().current_hook_generation.load(), 3u);
    refresh.request_stop();
}

class ShortcutChangeTest : public DesktopTest {};

TEST_F(ShortcutChangeTest, ChangesTheChordAndTheStoredTextTogether) {
    EXPECT_EQ(change_global_shortcut(*desktop, "Ctrl+Alt+D").error(),
              "The recording shortcut is not ready yet. Try again in a moment.");
    ASSERT_TRUE(desktop->hook.install([] {}).has_value());
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c :
         {Case{"Shift+F5", "The recording shortcut needs Ctrl, Alt or Super."},
          Case{"Ctrl + D", "Unknown key: ctrl "}, Case{"", "Empty shortcut string"}}) {
        EXPECT_EQ(change_global_shortcut(*desktop, c.text).error(), c.error);
    }
    EXPECT_EQ(app.state->recording_shortcut->get(), "CommandOrControl+Shift+Space");
    EXPECT_EQ(desktop->hook.state().recording_hotkey(), RecordingHotkey{});

    ASSERT_TRUE(change_global_shortcut(*desktop, "ctrl+alt+d").has_value());
    EXPECT_EQ(app.state->recording_shortcut->get(), "ctrl+alt+d");
    EXPECT_EQ(desktop->hook.state().recording_hotkey(),
              (RecordingHotkey{'D', true, false, true, false}));
    EXPECT_TRUE(log.contains(
        "[HotkeyHook] Recording hotkey changed from RecordingHotkey { vk: 32, ctrl: true, shift: "
        "true, alt: false, win: false } to RecordingHotkey { vk: 68, ctrl: true, shift: false, "
        "alt: true, win: false }"));
    EXPECT_TRUE(log.contains("Recording hotkey hook now listens for: ctrl+alt+d"));
    EXPECT_EQ(desktop->hook.state().current_hook_generation.load(), 2u);
}

}  // namespace
}  // namespace mt::app
