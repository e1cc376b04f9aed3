#include "app/lifecycle/command_line.h"
#include "program/command_line_options.h"
#include "services/process_alive.h"
#include "support/program_process.h"
#include "support/test_files.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>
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

TEST(CommandLine, HelpAndVersionAnswerAndAnUnknownOptionIsRefusedWithTheUsage) {
    using program::command_line_reply;
    const auto help = command_line_reply(Args{"marrowtindle", "--autostart", "--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->exit_code, 0);
    EXPECT_TRUE(help->standard_output.starts_with("Usage: marrowtindle [option]\n"));
    EXPECT_NE(help->standard_output.find("--toggle-recording"), std::string::npos);
    const auto version = command_line_reply(Args{"marrowtindle", "--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->standard_output, "Marrowtindle 1.6.94\n");
    const auto unknown = command_line_reply(Args{"marrowtindle", "--autostart", "--helpp"});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->exit_code, program::kUsageExitCode);
    EXPECT_TRUE(unknown->standard_error.starts_with("marrowtindle: unknown option --helpp\n\nUsage:"));
    // What the program, its launchers and its key bindings pass runs the program.
    for (const Args& runs : {Args{"marrowtindle"}, Args{"marrowtindle", "--autostart"},
                             Args{"marrowtindle", "--toggle-recording"},
                             Args{"marrowtindle", "--quick-recall"},
                             Args{"marrowtindle", "--support-report"},
                             Args{"marrowtindle", "--wait-for-exit=12", "--platform=sim"}}) {
        EXPECT_FALSE(command_line_reply(runs)) << runs.back();
    }
}

// Before, `marrowtindle --help` started the program and made its data folders.
TEST(CommandLine, TheProgramPrintsItsHelpAndEndsWithoutMakingAFolder) {
    testing::TemporaryFolder root;
    {
        testing::Program program(root.path(), {"--help"});
        EXPECT_EQ(program.read_line(), "Usage: marrowtindle [option]");
        const int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    {
        testing::Program program(root.path(), {"--bogus"});
        const int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), program::kUsageExitCode);
    }
    EXPECT_TRUE(testing::read_file(root.path() / "stderr.txt")
                    .starts_with("marrowtindle: unknown option --bogus"));
    for (const char* folder : {"state", "data", "config", "home"}) {
        EXPECT_TRUE(std::filesystem::is_empty(root.path() / folder)) << folder;
    }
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
    // The pauses of one wait, in order; each really sleeps when `sleeping`.
    std::vector<milliseconds> wait(std::uint32_t pid, const std::function<bool(std::uint32_t)>& alive,
                                   WaitTimings timings = {}, bool sleeping = false) {
        std::vector<milliseconds> pauses;
        wait_for_previous_copy(pid, static_cast<std::uint32_t>(getpid()), alive, timings,
                               [&](milliseconds time) {
                                   pauses.push_back(time);
                                   if (sleeping) pause_thread(time);
                               });
        return pauses;
    }
    // Alive for the first `polls` questions, then ended; counts the questions.
    std::function<bool(std::uint32_t)> alive_for(int polls) {
        return [this, polls](std::uint32_t) { return questions++ < polls; };
    }
    int questions = 0;
};

TEST_F(WaitForPreviousCopy, PollsUntilTheCopyEndsThenSettles) {
    EXPECT_EQ(wait(1, alive_for(3)),
              (std::vector<milliseconds>{milliseconds(100), milliseconds(100), milliseconds(100),
                                         milliseconds(300)}));
    EXPECT_EQ(questions, 4) << "no question after the copy is seen ended";
}

// A real copy that lives 400 ms: the wait returns only once it has ended, after polls and the
// settle pause.
TEST_F(WaitForPreviousCopy, ARealCopyIsWaitedForUntilItEnds) {
    const pid_t copy = start_copy(milliseconds(400));
    const auto pauses = wait(static_cast<std::uint32_t>(copy), services::process_alive, {}, true);
    EXPECT_FALSE(services::process_alive(static_cast<std::uint32_t>(copy)));
    reap(copy);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.back(), milliseconds(300));
    for (std::size_t i = 0; i + 1 < pauses.size(); ++i) EXPECT_EQ(pauses[i], milliseconds(100)) << i;
}

TEST_F(WaitForPreviousCopy, AnEndedCopyCostsOnlyTheSettlePause) {
    EXPECT_EQ(wait(1, alive_for(0)), std::vector<milliseconds>{milliseconds(300)});
    EXPECT_EQ(questions, 1);
}

TEST_F(WaitForPreviousCopy, ItsOwnIdIsNotWaitedFor) {
    EXPECT_TRUE(wait(static_cast<std::uint32_t>(getpid()), alive_for(5)).empty());
    EXPECT_EQ(questions, 0);
}

TEST_F(WaitForPreviousCopy, GivesUpAtTheLimitWithANotice) {
    ::testing::internal::CaptureStderr();
    const auto pauses = wait(42, alive_for(1000), {milliseconds(50), milliseconds(300), milliseconds(100)});
    const std::string notice = ::testing::internal::GetCapturedStderr();
    // Six polls make up the 300 ms; the seventh question finds the limit reached.
    std::vector<milliseconds> expected(6, milliseconds(50));
    expected.push_back(milliseconds(100));
    EXPECT_EQ(pauses, expected);
    EXPECT_EQ(questions, 7);
    EXPECT_EQ(notice, "The previous copy (pid 42) is still running after an update relaunch\n");
}

}  // namespace
}  // namespace mt::app
