// The take's links of the running program: one object per handle, whichever thread asks first.
#include "app/wiring/take_wiring.h"
#include "support/sim_app.h"
#include "support/test_files.h"

#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mt::app {
namespace {

// The hot key, the tray, the wake listener and the take commands ask from threads of their own;
// the first asks may meet, and every one of them must get the links the others got.
TEST(TakeWiring, CallersOnSeveralThreadsShareTheLinksBuiltOnce) {
    const mt::testing::TemporaryFolder folder;
    mt::testing::SimApp sim(folder.path());
    constexpr std::size_t kCallers = 8;
    std::latch ready(kCallers);
    std::vector<const services::takes::TakeLinks*> seen(kCallers, nullptr);
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            ready.arrive_and_wait();
            seen[i] = &running_take_links(sim.app);
        });
    }
    callers.clear();
    for (const auto* links : seen) EXPECT_EQ(links, seen.front());
    EXPECT_EQ(seen.front()->state, sim.app.state);
    EXPECT_EQ(&running_take_links(sim.app), seen.front());
}

}  // namespace
}  // namespace mt::app
