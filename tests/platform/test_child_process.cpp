#include "platform/posix/child_process.h"

#include <gtest/gtest.h>

#include <array>

namespace mt::platform {
namespace {

ChildCommand shell(std::string script) {
    return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

std::string read_all(PipeEnd& pipe) {
    std::string out;
    std::array<char, 256> buffer;
    while (true) {
        auto n = pipe.read(buffer);
        if (!n || *n == 0) return out;
        out.append(buffer.data(), *n);
    }
}

TEST(ChildProcess, PipesStreamsAndAddsEnvironment) {
    auto command = shell("read line; echo \"got $line $EXTRA\"; echo oops >&2; exit 3");
    command.input = ChildStream::Pipe;
    command.error = ChildStream::Pipe;
    command.environment = {{"EXTRA", "added"}};
    auto child = ChildProcess::spawn(command);
    ASSERT_TRUE(child) << child.error();
    auto input = child->take_input();
    ASSERT_TRUE(input.write_all("hello\n"));
    input.close();
    auto output = child->take_output();
    auto error = child->take_error();
    EXPECT_EQ(read_all(output), "got hello added\n");
    EXPECT_EQ(read_all(error), "oops\n");
    EXPECT_EQ(child->wait(), 3);
    EXPECT_EQ(child->wait(), 3);
}

TEST(ChildProcess, DiscardedStreamsReadAsEmpty) {
    auto child = ChildProcess::spawn(shell("cat; echo end"));
    ASSERT_TRUE(child);
    auto output = child->take_output();
    EXPECT_EQ(read_all(output), "end\n");
    EXPECT_FALSE(child->take_input().is_open());
    EXPECT_EQ(child->wait(), 0);
}

TEST(ChildProcess, KillEndsARunningChild) {
    auto child = ChildProcess::spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->try_wait().value(), std::nullopt);
    child->kill();
    EXPECT_EQ(child->wait(), 128 + 9);
    EXPECT_EQ(child->try_wait().value(), 128 + 9);
}

TEST(ChildProcess, WritingToADeadChildIsAnError) {
    auto command = shell("exit 0");
    command.input = ChildStream::Pipe;
    auto child = ChildProcess::spawn(command);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->wait(), 0);
    auto input = child->take_input();
    // Without the ignored signal this write would end the test process.
    const auto written = input.write_all(std::string(1 << 16, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Broken pipe");
}

TEST(ChildProcess, MissingProgramIsASpawnError) {
    const auto child = ChildProcess::spawn({.program = "/nonexistent/worker"});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "No such file or directory");
}

}  // namespace
}  // namespace mt::platform
