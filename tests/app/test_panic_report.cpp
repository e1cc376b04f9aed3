#include "app/runtime/async_runtime.h"
#include "app/lifecycle/panic_report.h"
#include "platform/posix/thread_name.h"
#include "support/sim_app.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

// The sanitizer would give every thread a signal stack of its own; the program must not rely on
// that, so this binary runs without it.
extern "C" const char* __asan_default_options() { return "use_sigaltstack=0"; }

namespace mt::app {
namespace {

using testing::read_file;

namespace fs = std::filesystem;

// Each case crashes a forked child that installed the panic hook with its crash logs in a
// folder of the test's own, then reads what the child wrote.
class PanicReport : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TEMP", folder.path().c_str(), 1);
        fs::create_directories(logs());
    }
    void TearDown() override { unsetenv("TEMP"); }

    fs::path logs() const { return folder.path() / "logs"; }
    void install() const { install_panic_hook(logs()); }

    // The body of the one report, after checking that both crash logs hold it.
    std::string report_body() const {
        const std::string temporary = read_file(folder.path() / "marrowtindle-crash.log");
        const std::string history = read_file(logs() / "crash.log");
        static const RE2 header(
            R"(=== \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d Marrowtindle \[general\] 1\.6\.94 panic ===\n)");
        re2::StringPiece rest(temporary);
        EXPECT_TRUE(RE2::Consume(&rest, header)) << temporary;
        // The history trims the body's trailing line feeds; the temporary file keeps it as built.
        EXPECT_EQ(history + "\n", temporary) << "the history holds the same record";
        std::string body(rest);
        EXPECT_TRUE(body.ends_with("\n\n"));
        return body.substr(0, body.size() - 1);
    }

    testing::TemporaryFolder folder;
};

TEST_F(PanicReport, FatalSignalOnTheMainThread) {
    EXPECT_EXIT(
        {
            install();
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "Marrowtindle: panic: fatal signal");
    EXPECT_EQ(report_body(), "panic: fatal signal: segmentation fault (SIGSEGV)\nthread: main\n");
}

// Recursion that the compiler cannot turn into a loop.
int overflow_the_stack(int depth) {
    volatile int level = depth;
    if (level == -1) return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return overflow_the_stack(depth + 1) + frame[0];
}

// Before, only the thread that installed the handlers had a signal stack: a worker that ran out
// of stack died without a report.
TEST_F(PanicReport, StackOverflowOnAWorkerThread) {
    EXPECT_EXIT(
        {
            install();
            AsyncRuntime runtime(1, 0);
            runtime.spawn([] { overflow_the_stack(0); });
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGSEGV), "Marrowtindle: panic: fatal signal");
    EXPECT_EQ(report_body(),
              "panic: fatal signal: segmentation fault (SIGSEGV)\nthread: async-worker\n");
}

TEST_F(PanicReport, UncaughtExceptionOnANamedThreadIsRedacted) {
    EXPECT_EXIT(
        {
            install();
            std::thread([] {
                platform::set_current_thread_name("recording-hotkey-hook");
                throw std::runtime_error("could not open \"C:\\\\Users\\\\ann\\\\secret.txt\"");
            }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(report_body(),
              "panic: could not open \"[removed]\"\nthread: recording-hotkey-hook\n");
}

TEST_F(PanicReport, PayloadWithoutTextOnAnUnnamedWorker) {
    EXPECT_EXIT(
        {
            install();
            std::thread([] { throw 42; }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(report_body(), "panic: panic without a message\n");
}

TEST_F(PanicReport, FatalErrorCallCarriesItsSourceLocation) {
    EXPECT_EXIT(
        {
            install();
            fatal_error("unable to create thread with 8MiB stack");
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string body = report_body();
    static const RE2 expected(
        R"(panic: unable to create thread with 8MiB stack\nat: .*test_panic_report\.cpp:\d+:\d+\nthread: main\n)");
    EXPECT_TRUE(RE2::FullMatch(body, expected)) << body;
}

TEST_F(PanicReport, BacktraceWhenAskedFor) {
    EXPECT_EXIT(
        {
            setenv("MARROWTINDLE_BACKTRACE", "1", 1);
            install();
            raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    const std::string body = report_body();
    static const RE2 expected(
        R"(panic: fatal signal: arithmetic error \(SIGFPE\)\nthread: main\nbacktrace:\n(  0x[0-9a-f]+\n)+)");
    EXPECT_TRUE(RE2::FullMatch(body, expected)) << body;
}

// Before, both crash logs were written through links, and standard error announced the
// temporary report even when nothing had been written.
TEST_F(PanicReport, CrashLogsAreNeverWrittenThroughALink) {
    const fs::path target = folder.path() / "elsewhere.conf";
    std::ofstream(target) << "kept\n";
    fs::create_symlink(target, logs() / "crash.log");
    fs::create_symlink(target, folder.path() / "marrowtindle-crash.log");
    EXPECT_EXIT(
        {
            install();
            raise(SIGBUS);
        },
        ::testing::KilledBySignal(SIGBUS),
        "no crash record was added to .*crash.log: it is a symbolic link.*\n.*"
        "bus error \\(SIGBUS\\) \\(no crash report could be written to .*marrowtindle-crash.log\\)");
    EXPECT_EQ(read_file(target), "kept\n");
}

TEST_F(PanicReport, KeepsTheOlderHistory) {
    std::ofstream(logs() / "crash.log") << "=== earlier ===\nbody\n";
    EXPECT_EXIT(
        {
            install();
            raise(SIGBUS);
        },
        ::testing::KilledBySignal(SIGBUS), "");
    const std::string history = read_file(logs() / "crash.log");
    EXPECT_TRUE(history.starts_with("=== earlier ===\nbody\n=== ")) << history;
    EXPECT_TRUE(history.ends_with("panic: fatal signal: bus error (SIGBUS)\nthread: main\n"))
        << history;
}

}  // namespace
}  // namespace mt::app
