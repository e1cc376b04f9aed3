#include "platform/posix/bounded_child.h"
#include "support/wait_limits.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mt::platform {
namespace {

using namespace std::chrono_literals;

ChildBounds within(std::chrono::milliseconds time) {
    return {.time = time, .memory_bytes = std::numeric_limits<std::uint64_t>::max()};
}

TEST(BoundedProgram, AnswersWhatTheProgramPrintedWithItsArguments) {
    const auto output = run_bounded_program(
        "/bin/sh", {"-c", "echo \"$1|$2\"; echo aside >&2", "sh", "one two", "three"}, within(testing::kEventLimit));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, "one two|three\n");  // standard output alone
}

TEST(BoundedProgram, FailsForAnEndOtherThanSuccess) {
    EXPECT_EQ(run_bounded_program("/bin/sh", {"-c", "echo partial; exit 3"}, within(testing::kEventLimit)),
              std::unexpected(ChildFailure::Failed));
    EXPECT_EQ(run_bounded_program("/bin/sh", {"-c", "kill -SEGV $$"}, within(testing::kEventLimit)),
              std::unexpected(ChildFailure::Failed));
    EXPECT_EQ(run_bounded_program("/nonexistent/program", {}, within(testing::kEventLimit)),
              std::unexpected(ChildFailure::Failed));
}

TEST(BoundedProgram, KillsAProgramThatRunsPastItsTime) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_bounded_program("/bin/sleep", {"600"}, within(200ms)),
              std::unexpected(ChildFailure::TimedOut));
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::kEventLimit);
}

}  // namespace
}  // namespace mt::platform
