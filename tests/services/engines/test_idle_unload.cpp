// The idle unload's tick: what keeps the engine, and the 300 s mark.
#include <gtest/gtest.h>

#include "services/session/file_import_state.h"
#include "engine_host_fixture.h"
#include "services/engines/idle_unload.h"

namespace mt::test {
namespace {

using namespace services;

// The constructor leaves the host in a state where a tick drops the engine: a configuration
// captured, a model loaded and the last use exactly 300 seconds before now_secs. A test then
// alters one condition and watches what the tick does.
class IdleUnloadTest : public ::testing::Test, public EngineHostFixture {
protected:
    std::atomic<int> import_state{0};

    IdleUnloadTest() {
        host.file_import_state = &import_state;
        capture_config(app_models() / "ggml-base.en.bin", "en");
        load_engine_at(now_secs - 300);
    }
    void load_engine_at(uint64_t when) {
        host.cells.main_engine->set(std::make_shared<FakeEngine>("base"));
        host.cells.last_engine_use->store(when);
    }
};

TEST_F(IdleUnloadTest, TheEngineGoesAt300SecondsAndStaysAt299) {
    load_engine_at(now_secs - 299);
    EXPECT_FALSE(idle_unload_tick(host));
    EXPECT_EQ(engine_model(), "base");
    // The last use stays put while the clock moves, so the idle time goes from 299 to 300 seconds,
    // and the mark itself already counts.
    now_secs += 1;
    EXPECT_TRUE(idle_unload_tick(host));
    EXPECT_EQ(engine_model(), "(none)");
    EXPECT_EQ(host.cells.last_engine_use->load(), now_secs - 300);  // left as it was
    // The idle time is still 300 seconds, but no engine is left to drop, so the tick returns
    // false.
    EXPECT_FALSE(idle_unload_tick(host));
}

TEST_F(IdleUnloadTest, NothingIsDroppedWhileSomethingKeepsTheEngine) {
    // Each entry spoils one condition of the fixture's state. With the clock set back, the last
    // use lies 1000 seconds ahead of now_secs, where a plain uint64_t subtraction would wrap to a
    // huge idle time.
    const std::vector<std::pair<std::string, std::function<void()>>> keepers = {
        {"switched off", [this] { host.cells.idle_unload_disabled->store(true); }},
        {"recording", [this] { host.cells.is_recording->set(true); }},
        {"finishing", [this] { host.cells.take_finishing->store(true); }},
        {"importing", [this] { import_state = services::kFileImportRunning; }},
        {"never used", [this] { host.cells.last_engine_use->store(0); }},
        {"clock set back", [this] { host.cells.last_engine_use->store(now_secs + 1000); }},
        {"no configuration", [this] { host.cells.engine_reload_config->set(nullptr); }},
    };
    for (const auto& [name, keep] : keepers) {
        SCOPED_TRACE(name);
        keep();
        EXPECT_FALSE(idle_unload_tick(host));
        EXPECT_EQ(engine_model(), "base");
        // Undoes whichever keeper just ran, so that the next one is judged alone.
        host.cells.idle_unload_disabled->store(false);
        host.cells.is_recording->set(false);
        host.cells.take_finishing->store(false);
        import_state = 0;
        capture_config(app_models() / "ggml-base.en.bin", "en");
        load_engine_at(now_secs - 300);
    }
    // A transcription holding the engine: a later tick drops it.
    {
        // The tick has to give up rather than wait here: this same thread holds the lock until the
        // block ends.
        auto held = host.cells.main_engine->lock();
        EXPECT_FALSE(idle_unload_tick(host));
    }
    EXPECT_TRUE(idle_unload_tick(host));
}

TEST_F(IdleUnloadTest, TheTaskTicksAtOnceAndThenEvery30Seconds) {
    auto shared = std::make_shared<const EngineHost>(host);
    idle_unload_task(shared);
    scheduler->run_tasks();
    EXPECT_EQ(engine_model(), "(none)");
    ASSERT_EQ(scheduler->delays_.size(), 2u);
    EXPECT_EQ(scheduler->delays_[1], std::chrono::seconds(30));
}

}  // namespace
}  // namespace mt::test
