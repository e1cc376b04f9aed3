#include "app/lifecycle/command_line.h"
#include "services/process_alive.h"

#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mt::app {
namespace {

using std::chrono::milliseconds;
using Args = std::vector<std::string>;

TEST(CommandLine, FindsTheWaitForExitProcess) {
    const std::pair<Args, std::optional<std::uint32_t>> cases[] = {
        {{"marrowtindle"}, std::nullopt},
        {{"marrowtindle", "--wait-for-exit=1234"}, 1234},
        {{"marrowtindle", "--wait-for-exit=+77"}, 77},
        {{"marrowtindle", "--wait-for-exit=4294967295"}, 4294967295u},
        {{"marrowtindle", "--wait-for-exit=4294967296", "--wait-for-exit=9"}, 9},
        {{"marrowtindle", "--wait-for-exit=", "--wait-for-exit=-5", "--wait-for-exit=12x",
          "--wait-for-exit= 3", "--wait-for-exit=++3", "--wait-for-exit=8"},
         8},
        {{"marrowtindle", "--wait-for-exit"}, std::nullopt},
        {{"--wait-for-exit=5"}, 5},  // the program path is scanned as well
    };
    for (const auto& [arguments, pid] : cases) {
        EXPECT_EQ(wait_for_exit_pid(arguments), pid) << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLine, FindsTheReportModeAndTheLaunchAtLogin) {
    EXPECT_TRUE(
        has_support_report_argument(Args{"marrowtindle", "--wait-for-exit=1", "--support-report"}));
    EXPECT_FALSE(
        has_support_report_argument(Args{"marrowtindle", "--support-report=1", "--support"}));
    EXPECT_TRUE(has_autostart_argument(Args{"marrowtindle", "x", "--autostart"}));
    EXPECT_FALSE(has_autostart_argument(Args{"--autostart"}))
        << "the program path is not an argument";
    EXPECT_FALSE(has_autostart_argument(Args{"marrowtindle", "--autostarted"}));
    EXPECT_EQ(platform_argument(Args{"marrowtindle", "--platform=sim"}), "sim");
    EXPECT_EQ(platform_argument(Args{"marrowtindle"}), std::nullopt);
}

// A child process of this program (the same executable) that sleeps and then exits.
pid_t start_copy(milliseconds lifetime) {
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(static_cast<useconds_t>(lifetime.count() * 1000));
        _exit(0);
    }
    return pid;
}

void reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(ProcessAlive, IsTrueOnlyForARunningCopyOfThisProgram) {
    EXPECT_TRUE(services::process_alive(static_cast<std::uint32_t>(getpid())));
    EXPECT_FALSE(services::process_alive(0));

    const pid_t copy = start_copy(milliseconds(10'000));
    EXPECT_TRUE(services::process_alive(static_cast<std::uint32_t>(copy)));
    kill(copy, SIGKILL);
    // Ended but not reaped: it still has an id, yet it is no longer running. A pause of 100 ms
    // once stood here, and a loaded machine had not ended the copy by then: wait for its end
    // and leave it to be reaped.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(copy), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(services::process_alive(static_cast<std::uint32_t>(copy)));
    reap(copy);
    EXPECT_FALSE(services::process_alive(static_cast<std::uint32_t>(copy)));

    pid_t other = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "10";
    char* argv[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&other, program, nullptr, nullptr, argv, environ), 0);
    EXPECT_FALSE(services::process_alive(static_cast<std::uint32_t>(other))) << "another program";
    kill(other, SIGKILL);
    reap(other);
}

class WaitForPreviousCopy : public ::testing::Test {
  protected:
    // How long the wait took, counted from `start` (default: the call).
    milliseconds wait(std::uint32_t pid, WaitTimings timings = {},
                      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
        wait_for_previous_copy(pid, static_cast<std::uint32_t>(getpid()), services::process_alive,
                               timings);
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

TEST_F(WaitForPreviousCopy, WaitsForTheCopyToEndThenSettles) {
    // Counted from before the copy starts: its 400 ms may be under way by the time the wait
    // begins on a loaded machine.
    const auto start = std::chrono::steady_clock::now();
    const pid_t copy = start_copy(milliseconds(400));
    // When the copy ended, as a watcher sees it (never before the end): on a loaded machine
    // the copy's start and end came 2.4 s after `start`, so the wait's own part is measured
    // from the end.
    std::promise<std::chrono::steady_clock::time_point> ended;
    std::thread watcher([&] {
        siginfo_t info{};
        (void)waitid(P_PID, static_cast<id_t>(copy), &info, WEXITED | WNOWAIT);
        ended.set_value(std::chrono::steady_clock::now());
    });
    const auto waited = wait(static_cast<std::uint32_t>(copy), {}, start);
    const auto finished = start + waited;
    watcher.join();
    reap(copy);
    EXPECT_GE(waited, milliseconds(700));
    EXPECT_LT(finished - ended.get_future().get(), milliseconds(1000)) << "a poll and the settle";
}

TEST_F(WaitForPreviousCopy, AnEndedCopyCostsOnlyTheSettlePause) {
    const pid_t copy = start_copy(milliseconds(0));
    reap(copy);
    const auto waited = wait(static_cast<std::uint32_t>(copy));
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(1000));
}

TEST_F(WaitForPreviousCopy, ItsOwnIdIsNotWaitedFor) {
    EXPECT_LT(wait(static_cast<std::uint32_t>(getpid())), milliseconds(100));
}

TEST_F(WaitForPreviousCopy, GivesUpAtTheLimitWithANotice) {
    const pid_t copy = start_copy(milliseconds(10'000));
    ::testing::internal::CaptureStderr();
    const auto waited = wait(static_cast<std::uint32_t>(copy),
                             {milliseconds(50), milliseconds(300), milliseconds(100)});
    const std::string notice = ::testing::internal::GetCapturedStderr();
    kill(copy, SIGKILL);
    reap(copy);
    EXPECT_GE(waited, milliseconds(400));
    EXPECT_LT(waited, milliseconds(1500));
    EXPECT_EQ(notice, "The previous copy (pid " + std::to_string(copy) +
                          ") is still running after an update relaunch\n");
}

}  // namespace
}  // namespace mt::app
