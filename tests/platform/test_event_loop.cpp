#include "platform/event_loop.h"
#include "platform/linux/gtk/glib_event_loop.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

// The queue of the headless program and the GLib loop of the desktop with real windows keep
// one contract.
using LoopFactory = std::unique_ptr<EventLoop> (*)();

class EventLoop : public ::testing::TestWithParam<LoopFactory> {
  protected:
    std::unique_ptr<platform::EventLoop> make_loop() const { return GetParam()(); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EventLoop,
                         ::testing::Values(&make_queue_event_loop,
                                           &linux_impl::make_glib_event_loop),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Queue" : "Glib");
                         });

TEST_P(EventLoop, JobsRunInOrderOnTheLoopThreadAndWaitersGetResults) {
    auto loop = make_loop();
    std::vector<int> order;
    std::thread::id loop_thread;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            loop->post([&order, i] { order.push_back(i); });
        }
        auto answer = loop->post_and_wait([&] {
            loop_thread = std::this_thread::get_id();
            return 42;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, 42);
        auto nothing = loop->post_and_wait([] {});
        EXPECT_TRUE(nothing);
        loop->quit(7);
    });
    EXPECT_EQ(loop->run(), 7);
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(loop_thread, std::this_thread::get_id());
}

TEST_P(EventLoop, WaitingOnTheLoopThreadRunsAtOnce) {
    auto loop = make_loop();
    loop->post([&] {
        EXPECT_TRUE(loop->on_loop_thread());
        auto nested = loop->post_and_wait([&] { return loop->on_loop_thread(); });
        ASSERT_TRUE(nested);
        EXPECT_TRUE(*nested);
        loop->quit(0);
    });
    EXPECT_FALSE(loop->on_loop_thread());
    EXPECT_EQ(loop->run(), 0);
}

TEST_P(EventLoop, AfterTheEndJobsAreRefusedAndWaitersAreReleased) {
    auto loop = make_loop();
    std::atomic<bool> ran_late{false};
    std::expected<int, std::string> stranded = 0;
    std::thread waiter;
    loop->post([&] {
        // Posted behind the quit: it never runs, and its waiter must not hang.
        waiter = std::thread([&] {
            stranded = loop->post_and_wait([&] {
                ran_late = true;
                return 1;
            });
        });
        // Gives the waiter time to queue its job (if it comes later, it is refused instead).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop->quit(3);
        loop->quit(9);  // the first code wins
    });
    EXPECT_EQ(loop->run(), 3);
    waiter.join();
    EXPECT_FALSE(ran_late);
    EXPECT_FALSE(stranded);
    EXPECT_FALSE(loop->post([] {}));
    auto refused = loop->post_and_wait([] { return 1; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kEventLoopEnded);
}

}  // namespace
}  // namespace mt::platform
