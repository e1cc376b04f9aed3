#include "platform/clock.h"
#include "platform/sim/fake_clock.h"

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

using namespace std::chrono;

TEST(UnixTime, WholeSecondsAndMillisecondsSince1970AndZeroBefore) {
    const struct {
        system_clock::time_point at;
        std::uint64_t seconds;
        std::uint64_t milliseconds;
    } cases[] = {
        {system_clock::time_point{}, 0, 0},
        {system_clock::time_point{milliseconds(1'765'000'123'999)}, 1'765'000'123, 1'765'000'123'999},
        {system_clock::time_point{microseconds(1'500)}, 0, 1},
        // A clock set before 1970 reads as the start, never as a huge unsigned value.
        {system_clock::time_point{milliseconds(-1)}, 0, 0},
        {system_clock::time_point{seconds(-86'400)}, 0, 0},
    };
    sim::FakeClock clock;
    for (const auto& c : cases) {
        clock.set_system_now(c.at);
        EXPECT_EQ(unix_seconds(clock), c.seconds) << c.at.time_since_epoch().count();
        EXPECT_EQ(unix_milliseconds(clock), c.milliseconds) << c.at.time_since_epoch().count();
    }
    const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const auto read = system_unix_seconds();
    EXPECT_GE(read, std::uint64_t(before));
    EXPECT_LE(read, std::uint64_t(before) + 5);
}

}  // namespace
}  // namespace mt::platform
