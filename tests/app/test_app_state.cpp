#include "services/session/app_state.h"
#include "services/session/live_settings.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

TEST(AppState, IdleUnloadStartsDisabledUnlessTheVariableSaysOtherwise) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true},  {"1", true},      {"yes", true}, {"TRUE", true},
        {" Yes\t", true}, {"\xFF", true},   {"0", false},  {"no", false},
        {"", false},      {"false", false}, {"on", false},
    };
    for (const auto& [value, disabled] : cases) {
        EXPECT_EQ(services::idle_unload_disabled_from(value), disabled)
            << (value ? value : "(unset)");
    }
}

TEST(AppState, StartsWithTheFirstValues) {
    unsetenv(std::string(services::kDisableIdleUnloadVariable).c_str());
    const auto state = services::AppState::create();
    EXPECT_FALSE(state->main_engine->get());
    EXPECT_FALSE(state->database->get());
    EXPECT_FALSE(state->tray_icon->get());
    EXPECT_FALSE(state->is_recording->get());
    EXPECT_EQ(state->capture_sample_rate->get(), 48000u);
    EXPECT_EQ(state->recording_shortcut->get(), "CommandOrControl+Shift+Space");
    EXPECT_TRUE(state->auto_punctuate->load());
    EXPECT_FALSE(state->stop_requested->load());
    EXPECT_EQ(state->streamed_samples->load(), 0u);
    EXPECT_EQ(state->last_engine_use->load(), 0u);
    EXPECT_TRUE(state->idle_unload_disabled->load());
}

TEST(AppState, EveryCellLocksOnItsOwn) {
    const auto state = services::AppState::create();
    // Declared before the lock, so that a failed assertion frees the lock before this waits
    // for the other thread.
    std::future<std::string> other;
    auto held = state->database->lock();  // a long database statement
    other = std::async(std::launch::async, [state] {
        state->recording_shortcut->set("Alt+Space");
        state->take_samples->with([](std::vector<float>& samples) { samples.push_back(1.0f); });
        return state->recording_shortcut->get();
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(other.get(), "Alt+Space");
    EXPECT_EQ(state->take_samples->take(), std::vector<float>{1.0f});
    EXPECT_TRUE(state->take_samples->get().empty());
}

TEST(LiveSettings, EnvironmentValuesThatSwitchAFeatureOff) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {" OFF ", true},     {"0", true},  {"No", true},
        {"FALSE", true},  {"disabled", false}, {"1", false}, {"", false},
    };
    for (const auto& [value, off] : cases) {
        EXPECT_EQ(services::env_value_is_off(value), off) << (value ? value : "(unset)");
    }
}

TEST(LiveSettings, LiveTypingNeedsLivePreview) {
    services::live_typing_setting.store(true);
    services::live_preview_setting.store(false);
    EXPECT_FALSE(services::live_typing_enabled());
    services::live_preview_setting.store(true);
    EXPECT_TRUE(services::live_typing_enabled());
    setenv(std::string(services::kLiveTypingVariable).c_str(), "FALSE", 1);
    EXPECT_FALSE(services::live_typing_enabled());
    EXPECT_TRUE(services::live_preview_enabled());
    unsetenv(std::string(services::kLiveTypingVariable).c_str());
    services::live_typing_setting.store(false);
}

}  // namespace
}  // namespace mt::app
