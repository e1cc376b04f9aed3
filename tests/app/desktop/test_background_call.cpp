#include "support/background_call.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace mt::testing {
namespace {

using namespace std::chrono_literals;

// A test that fails while its call sleeps on the fake clock returns at once: the call is woken
// on the way out. A plain std::async future here waited for ever in its destructor.
void fails_while_the_call_sleeps(bool& call_ended) {
    platform::sim::FakeClock clock;
    app::ManualScheduler tasks(clock);
    BackgroundCall sleeping([&] {
        tasks.sleep_for(1h);
        call_ended = true;
    }, [&] { tasks.advance_to_next_wake(); });
    ASSERT_TRUE(tasks.wait_for_sleepers(1));
    ASSERT_TRUE(false) << "an assertion that ends the test early";
}

TEST(BackgroundCall, ATestThatReturnsEarlyWakesItsCallAndEnds) {
    static bool call_ended = false;
    EXPECT_FATAL_FAILURE(fails_while_the_call_sleeps(call_ended), "ends the test early");
    EXPECT_TRUE(call_ended);
}

}  // namespace
}  // namespace mt::testing
