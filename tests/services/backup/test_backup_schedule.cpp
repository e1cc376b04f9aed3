// The hourly backup timer on a fake clock.
#include "app/lifecycle/backup_schedule.h"

#include "platform/sim/fake_clock.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

namespace mt::app {
namespace {

using namespace std::chrono_literals;

TEST(BackupSchedule, FirstAfter120SecondsThenHourlyAndALateTickFiresOnce) {
    platform::sim::FakeClock clock;
    auto tasks = std::make_shared<ManualScheduler>(clock);
    int ticks = 0;
    schedule_backup_ticks(tasks, [&] { ++ticks; });
    tasks->advance(119s);
    EXPECT_EQ(ticks, 0);
    tasks->advance(1s);
    EXPECT_EQ(ticks, 1);
    tasks->advance(3599s);
    EXPECT_EQ(ticks, 1);
    tasks->advance(1s);
    EXPECT_EQ(ticks, 2);
    // The computer slept for two hours past the next tick: one tick, then an hour from then.
    clock.advance(3600s + 2h);
    tasks->run_ready();
    EXPECT_EQ(ticks, 3);
    tasks->advance(3599s);
    EXPECT_EQ(ticks, 3);
    tasks->advance(1s);
    EXPECT_EQ(ticks, 4);
}

}  // namespace
}  // namespace mt::app
