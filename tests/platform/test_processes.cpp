/*
 * Exercises the process interface on the real Linux system and on a simulated table. The Linux
 * tests spawn real programs, follow them by id and poll until they are gone; long sleepers are
 * killed by the test that started them. The simulated test adds and ends its processes by hand and
 * reads back what was spawned.
 */
#include "platform/linux/system/processes.h"
#include "platform/sim/processes.h"
#include "temp_folder.h"

#include <chrono>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

// Asks every 10 ms until the process is gone or the limit has passed. The process is checked
// before the clock, so one that has already ended gives true even with a limit of zero.
bool ends_within(const Processes& processes, ProcessId id, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (processes.is_running(id)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(LinuxProcesses, ThisProcessIsKnown) {
    linux_impl::LinuxProcesses processes;
    EXPECT_EQ(processes.current_id(), static_cast<ProcessId>(::getpid()));
    auto exe = processes.current_executable();
    ASSERT_TRUE(exe) << exe.error();
    // This is the name of the test binary, so renaming that binary breaks the check.
    EXPECT_EQ(exe->filename(), "test_platform");
    EXPECT_EQ(processes.executable_of(processes.current_id()), *exe);
    EXPECT_TRUE(processes.is_running(processes.current_id()));
    EXPECT_TRUE(processes.is_running(1));  // init: another user's, still running
    // To kill(), 0 means the caller's process group, and 4294967295 turns into -1 as a signed
    // pid_t, which means every process it may signal. Neither is the id of one process.
    EXPECT_FALSE(processes.is_running(0));
    EXPECT_FALSE(processes.is_running(4294967295u));
}

TEST(LinuxProcesses, ASpawnedChildRunsWithItsArgumentsAndIsReapedWhenItEnds) {
    linux_impl::LinuxProcesses processes;
    test::TempFolder folder;
    auto marker = folder.path() / "it ran; rm -rf nothing";
    // Each argument arrives as given: no shell splits or interprets them.
    auto child = processes.spawn_detached("touch", {marker.string()});
    ASSERT_TRUE(child) << child.error();
    // An ended child stays in the process table as a zombie until its parent waits for it, and
    // must not count as running.
    EXPECT_TRUE(ends_within(processes, *child, std::chrono::seconds(10)));
    EXPECT_TRUE(std::filesystem::exists(marker));

    auto sleeper = processes.spawn_detached("/bin/sleep", {"30"});
    ASSERT_TRUE(sleeper) << sleeper.error();
    EXPECT_TRUE(processes.is_running(*sleeper));
    auto exe = processes.executable_of(*sleeper);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->filename(), "sleep");
    ::kill(static_cast<pid_t>(*sleeper), SIGKILL);
    // The limit is shorter than the 30 seconds of sleep, so only the kill can make this pass.
    EXPECT_TRUE(ends_within(processes, *sleeper, std::chrono::seconds(10)));

    EXPECT_FALSE(processes.spawn_detached("/no/such/program", {}));
}

TEST(LinuxProcesses, AProgramFileDeletedWhileRunningKeepsItsPath) {
    linux_impl::LinuxProcesses processes;
    test::TempFolder folder;
    auto copy = folder.path() / "sleeper";
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    auto child = processes.spawn_detached(copy, {"30"});
    ASSERT_TRUE(child) << child.error();
    // Wait for the exec to have happened before the file goes.
    for (int i = 0; i < 500 && processes.executable_of(*child) != copy; ++i) {
        // At most 500 rounds, about five seconds. Before its exec a child still shows the program
        // of its parent.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::filesystem::remove(copy);
    // Linux adds " (deleted)" to the /proc link of a removed program file; the answer must come
    // without it.
    EXPECT_EQ(processes.executable_of(*child), copy);
    ::kill(static_cast<pid_t>(*child), SIGKILL);
    EXPECT_TRUE(ends_within(processes, *child, std::chrono::seconds(10)));
}

TEST(SimProcesses, ATableOfPretendProcesses) {
    sim::SimProcesses processes(100, "/opt/mt/marrowtindle");
    EXPECT_TRUE(processes.is_running(100));
    EXPECT_FALSE(processes.is_running(200));
    processes.add_process(200, "/usr/bin/other");
    EXPECT_EQ(processes.executable_of(200), std::filesystem::path("/usr/bin/other"));
    processes.end_process(200);
    EXPECT_FALSE(processes.is_running(200));
    auto spawned = processes.spawn_detached("/opt/mt/marrowtindle", {"--wait-for-exit=100"});
    ASSERT_TRUE(spawned);
    EXPECT_TRUE(processes.is_running(*spawned));
    ASSERT_EQ(processes.spawned().size(), 1u);
    EXPECT_EQ(processes.spawned()[0].arguments, std::vector<std::string>{"--wait-for-exit=100"});
}

}  // namespace
}  // namespace mt::platform
