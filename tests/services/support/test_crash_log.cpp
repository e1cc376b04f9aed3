/*
 * Runs the crash log code against real files in a temporary folder and compares the resulting
 * bytes. Appending cuts down a history that is too large and adds a header line and a body, while
 * the temporary crash file is overwritten. The path and time tests change environment variables
 * for the whole process, so a scoped guard puts the old values back.
 */
#include "services/support/crash_log.h"
#include "support/sim_app.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using testing::read_file;
using testing::write_file;

// A history of `size` bytes: record A at the start and record B starting `b_from_end` bytes
// before the end.
std::string history(std::size_t size, std::size_t b_from_end) {
    // The first fill ends `b_from_end` bytes before the end and the last one leaves a byte for the
    // newline, so the total is exactly `size`. The sizes are unsigned: `b_from_end` must be at
    // least 12 and `size` at least 10 more than it, or a subtraction wraps.
    std::string text = "=== A ===\n";
    text += std::string(size - text.size() - b_from_end, 'a');
    text += "\n=== B ===\n";
    text += std::string(size - text.size() - 1, 'b');
    text += '\n';
    return text;
}

class CrashLog : public ::testing::Test {
  protected:
    testing::TemporaryFolder folder;
    std::filesystem::path file() const { return folder.path() / "crash.log"; }
    void append(std::string header = "=== N ===", std::string body = "new") {
        append_crash_log(folder.path(), {std::move(header), std::move(body)});
    }
};

TEST_F(CrashLog, TrimsOnlyAHistoryOverItsBudget) {
    struct Case {
        std::size_t size;
        bool trimmed;
    };
    // 98,304 bytes still fit the budget; one more byte makes the append drop A and start the file
    // at B.
    for (const auto& c : {Case{98'304, false}, Case{98'305, true}}) {
        write_file(file(), history(c.size, 1000));
        append();
        const std::string text = read_file(file());
        EXPECT_EQ(text.starts_with("=== A ==="), !c.trimmed) << c.size;
        EXPECT_EQ(text.starts_with("=== B ==="), c.trimmed) << c.size;
        EXPECT_TRUE(text.ends_with("\n=== N ===\nnew\n"));
    }
}

TEST_F(CrashLog, KeepsOnlyRecordsStartingInTheLastBytes) {
    // B starts 49,200 bytes before the end: outside the kept tail, so only later records stay.
    std::string text = history(120'000, 49'200);
    text += "=== C ===\nc\n";
    write_file(file(), text);
    append();
    EXPECT_EQ(read_file(file()), "=== C ===\nc\n=== N ===\nnew\n");
}

TEST_F(CrashLog, EmptiesAHistoryWithoutARecordStartInItsTail) {
    // The sole header lies at offset 0 of 100,010 bytes, so the tail offers no place to start and
    // the old text goes entirely.
    write_file(file(), "=== A ===\n" + std::string(100'000, 'a'));
    append();
    EXPECT_EQ(read_file(file()), "=== N ===\nnew\n");
}

TEST_F(CrashLog, NeverTrimsAHistoryThatIsNotUtf8) {
    std::string text = history(100'000, 1000);
    // Offset 5000 falls in A's filler. The history exceeds 98,304 bytes, yet one invalid byte
    // keeps it whole.
    text[5000] = '\xFF';
    write_file(file(), text);
    append();
    EXPECT_EQ(read_file(file()), text + "=== N ===\nnew\n");
}

TEST_F(CrashLog, WritesTheBodyWithoutTrailingWhiteSpace) {
    append("=== 1 ===", "first\n\n  \t\n");
    // The three bytes are U+2003, an em space, so trimming covers more than ASCII white space.
    append("=== 2 ===", "second \xE2\x80\x83");
    EXPECT_EQ(read_file(file()), "=== 1 ===\nfirst\n=== 2 ===\nsecond\n");
}

TEST_F(CrashLog, CreatesTheFolder) {
    append_crash_log(folder.path() / "a" / "b", {"=== x ===", "y"});
    EXPECT_EQ(read_file(folder.path() / "a" / "b" / "crash.log"), "=== x ===\ny\n");
}

TEST_F(CrashLog, TemporaryCrashFileHoldsOneRecord) {
    const std::string path = (folder.path() / "marrowtindle-crash.log").string();
    replace_crash_file(path.c_str(), "=== 1 ===", "one\n");
    replace_crash_file(path.c_str(), "=== 2 ===", "two\n");
    // The body's own newline stays and another is added, unlike in the appended log.
    EXPECT_EQ(read_file(path), "=== 2 ===\ntwo\n\n");
}

class Environment {
  public:
    Environment(const char* name, const char* value) : name_(name) {
        // Copied at once, because `setenv` may invalidate the pointer from `getenv`.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CrashLogPath, ComesFromTempThenTmpdirThenTmp) {
    struct Case {
        const char* temp;
        const char* tmpdir;
        std::string path;
    };
    const Case cases[] = {
        {"/t1", "/t2", "/t1/marrowtindle-crash.log"},
        {nullptr, "/t2", "/t2/marrowtindle-crash.log"},
        {nullptr, nullptr, "/tmp/marrowtindle-crash.log"},
        {"\xFF", "/t2", "/t2/marrowtindle-crash.log"},  // not valid text
    };
    for (const auto& c : cases) {
        Environment temp("TEMP", c.temp);
        Environment tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(crash_log_path(), c.path);
    }
}

TEST(CrashLogTime, IsLocalRfc3339WithTheFewestFractionDigits) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        std::optional<std::string> text;
    };
    // POSIX zone strings count hours west of Greenwich as positive, so `EST5` gives -05:00 and
    // `IST-5:30` gives +05:30. Fractions take 0, 3, 6 or 9 digits: 500,000,000 ns becomes `.500`.
    const Case cases[] = {
        {"UTC0", 0, 0, "1970-01-01T00:00:00+00:00"},
        {"UTC0", 1'700'000'000, 500'000'000, "2023-11-14T22:13:20.500+00:00"},
        {"UTC0", 1'700'000'000, 123'456'000, "2023-11-14T22:13:20.123456+00:00"},
        {"UTC0", 1'700'000'000, 1, "2023-11-14T22:13:20.000000001+00:00"},
        {"EST5", 1'700'000'000, 0, "2023-11-14T17:13:20-05:00"},
        {"IST-5:30", 1'700'000'000, 0, "2023-11-15T03:43:20+05:30"},
        {"UTC0", 253'402'300'800, 0, std::nullopt},  // year 10000
    };
    for (const auto& c : cases) {
        Environment zone("TZ", c.zone);
        // The C library may keep using the old zone until it is told to read `TZ` again.
        tzset();
        EXPECT_EQ(crash_log_time_text(c.seconds, c.nanoseconds), c.text)
            << c.zone << " " << c.seconds;
    }
    // The last guard has restored `TZ` by now, so the library's zone data must follow for later
    // tests.
    tzset();
}

}  // namespace
}  // namespace mt::services
