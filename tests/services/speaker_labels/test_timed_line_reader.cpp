/*
 * Feeds bytes into a real pipe and checks what the reader on the other end reports before a
 * deadline: a line, a timeout, a read failure or the closed state. The writer stays open unless a
 * test closes it, so a quiet stream and an ended one can be told apart. A timeout leaves the
 * reader usable, whereas a failure is followed by the closed state.
 */
#include "services/speaker_labels/timed_line_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mt::services {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A reader on a pipe whose writing end the test keeps.
struct PipeFixture {
    platform::PipeEnd writer;
    std::optional<TimedLineReader> reader;
    PipeFixture() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        writer = platform::PipeEnd(fds[1]);
        reader.emplace(spawn_timed_line_reader(platform::PipeEnd(fds[0]), "test-reader"));
    }
    // Turns a relative wait into the absolute deadline the reader takes; the long default keeps a
    // slow machine from producing a timeout.
    LineOutcome next(std::chrono::milliseconds wait = 10s) { return reader->read_line_until(Clock::now() + wait); }
};

std::string line_of(const LineOutcome& outcome) {
    if (const auto* line = std::get_if<LineRead>(&outcome)) return line->text;
    return "<not a line: " + std::to_string(outcome.index()) + ">";
}

TEST(TimedLineReader, SplitsLinesAndStripsTheirEnds) {
    struct Case {
        std::string stream;
        std::vector<std::string> lines;
    };
    // Both `\r` of `x\r\r\n` are stripped, and `b` counts as a line although no newline ends it.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"\n", {""}},
        {"x\r\r\n", {"x"}},
        {"", {}},
        {std::string(20000, 'y') + "\nz\n", {std::string(20000, 'y'), "z"}},
    };
    for (const auto& c : cases) {
        PipeFixture f;
        ASSERT_TRUE(f.writer.write_all(c.stream));
        f.writer.close();
        for (const auto& line : c.lines) EXPECT_EQ(line_of(f.next()), line);
        EXPECT_TRUE(std::holds_alternative<LinesClosed>(f.next()));
        // The closed state is repeated, even when the deadline has already come.
        EXPECT_TRUE(std::holds_alternative<LinesClosed>(f.next(0ms)));
    }
}

TEST(TimedLineReader, TimesOutAndStillDeliversLaterLines) {
    PipeFixture f;
    const auto before = Clock::now();
    EXPECT_TRUE(std::holds_alternative<LineTimedOut>(f.next(50ms)));
    EXPECT_GE(Clock::now() - before, 50ms);
    ASSERT_TRUE(f.writer.write_all("late\n"));
    EXPECT_EQ(line_of(f.next()), "late");
}

TEST(TimedLineReader, InvalidUtf8FailsThenStaysClosed) {
    PipeFixture f;
    // `\xff` cannot occur in UTF-8, and `never` stands behind it to show that reading does not
    // resume.
    ASSERT_TRUE(f.writer.write_all("fine\n\xff\xfe\nnever\n"));
    EXPECT_EQ(line_of(f.next()), "fine");
    const auto failed = f.next();
    ASSERT_TRUE(std::holds_alternative<LineReadFailed>(failed));
    EXPECT_EQ(std::get<LineReadFailed>(failed).error, "stream did not contain valid UTF-8");
    EXPECT_TRUE(std::holds_alternative<LinesClosed>(f.next(0ms)));
}

}  // namespace
}  // namespace mt::services
