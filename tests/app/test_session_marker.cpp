/*
 * Plants marker files by hand, runs the start-up scan over them and checks its results: the
 * previous launch it returns, the notice file and the text in crash.log. A marker counts as stale
 * when its name fits this edition, its process id can be read, and that process is neither running
 * nor this one. The scan helper fixes the edition, process id and time, so a test varies only the
 * files and the set of running processes. The last test uses the real set-up and removal calls
 * instead.
 */
#include "app/lifecycle/session_marker.h"
#include "services/support/unclean_exit_notice.h"
#include "support/sim_app.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace mt::app {
namespace {

using testing::read_file;

namespace fs = std::filesystem;

class SessionMarker : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kThisPid = 500;
    static constexpr std::uint64_t kNow = 1'700'000'000;

    // The crash log writes times with a zone offset, so the expected "+00:00" holds on any machine
    // only with the zone pinned to UTC.
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    // Binary mode keeps carriage returns and invalid bytes exactly as given. The temporary stream
    // closes at the end of the statement, so the file is complete before a scan reads it.
    void marker(std::string_view name, std::string_view content) const {
        std::ofstream(folder.path() / name, std::ios::binary) << content;
    }

    // With the default empty set, every process id counts as dead. The set is copied into the
    // callback, which therefore does not depend on the parameter's lifetime.
    std::optional<PreviousLaunch> scan(std::set<std::uint32_t> running = {}) const {
        return check_and_write_session_marker(
            {folder.path(), "healthcare", kThisPid, kNow,
             [running](std::uint32_t pid) { return running.contains(pid); }});
    }

    std::optional<services::UncleanExitNotice> notice() const {
        return services::read_unclean_exit_notice(folder.path(), "healthcare");
    }
    std::string crash_log() const { return read_file(folder.path() / "crash.log"); }

    testing::TemporaryFolder folder;
};

TEST_F(SessionMarker, WritesThisRunsMarker) {
    EXPECT_FALSE(scan());
    EXPECT_EQ(read_file(folder.path() / "session.healthcare.500.marker"),
              "pid=500\nversion=1.6.94\nstarted_unix=1700000000\n");
    EXPECT_FALSE(notice());
    EXPECT_FALSE(fs::exists(folder.path() / "crash.log"));
}

// Process 101 started at 100 and process 102 at 200, so 102 is the one reported, while both files
// are removed. A start of 200 seconds after the epoch reads as 00:03:20 in the log.
TEST_F(SessionMarker, TheLatestOfSeveralStaleMarkersIsReportedOnce) {
    marker("session.healthcare.101.marker", "pid=101\nversion=1.6.80\nstarted_unix=100\n");
    marker("session.healthcare.102.marker", "pid=102\nversion=1.6.81\nstarted_unix=200\n");
    const auto previous = scan();
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->version, "1.6.81");
    EXPECT_EQ(previous->started_unix, 200u);
    EXPECT_FALSE(fs::exists(folder.path() / "session.healthcare.101.marker"));
    EXPECT_FALSE(fs::exists(folder.path() / "session.healthcare.102.marker"));
    EXPECT_EQ(notice()->version, "1.6.81");
    EXPECT_EQ(notice()->started_unix, 200u);
    EXPECT_EQ(read_file(services::unclean_exit_notice_path(folder.path(), "healthcare")),
              "version=1.6.81\nstarted_unix=200\ndetected_unix=1700000000\n");
    EXPECT_EQ(crash_log(),
              "=== 2023-11-14T22:13:20+00:00 Marrowtindle [healthcare] 1.6.94 previous launch did "
              "not exit cleanly ===\nThe launch of version 1.6.81 that started at "
              "1970-01-01T00:03:20+00:00 ended without a clean exit (a crash, a forced quit or a "
              "power loss).\n");
}

// The notice stayed after later clean launches: "closed unexpectedly last time" was untrue then.
TEST_F(SessionMarker, TheNoticeGoesAfterALaunchThatEndedCleanlyUnlessAnotherRuns) {
    marker("session.healthcare.101.marker", "pid=101\nversion=1.6.80\nstarted_unix=100\n");
    ASSERT_TRUE(scan());
    ASSERT_TRUE(notice());
    // This launch ends cleanly (its marker goes); the next one finds no stale marker.
    fs::remove(folder.path() / "session.healthcare.500.marker");
    marker("session.healthcare.300.marker", "pid=300\nversion=1.6.94\nstarted_unix=150\n");
    // Nothing is stale here, which alone would clear the notice; the live process 300 is what
    // keeps it.
    EXPECT_FALSE(scan({300}));
    EXPECT_TRUE(notice()) << "another launch still runs and may be showing it";
    fs::remove(folder.path() / "session.healthcare.300.marker");
    // The marker for process 500, written by the scan before, may still lie here. It carries this
    // process's own id, so it does not count as stale and the notice can go.
    EXPECT_FALSE(scan());
    EXPECT_FALSE(notice());
}

TEST_F(SessionMarker, LeavesMarkersThatAreNotStaleOrNotReadable) {
    // A file whose process id cannot be read is neither reported nor deleted. The value 4294967296
    // is one more than 32 bits can hold, so it has to be refused and not wrapped round to 0.
    const std::pair<std::string_view, std::string_view> kept[] = {
        {"session.healthcare.300.marker", "pid=300\nversion=1\nstarted_unix=1\n"},  // still running
        {"session.healthcare.500.marker.old", "pid=9\n"},                      // not a marker name
        {"session.legal.301.marker", "pid=301\nversion=1\nstarted_unix=1\n"},  // another edition
        {"session.healthcare.302.marker", "pid=-302\nversion=1\n"},
        {"session.healthcare.303.marker", "pid=abc\nversion=1\n"},
        {"session.healthcare.304.marker", "version=1\nstarted_unix=1\n"},
        {"session.healthcare.305.marker", "pid=4294967296\n"},
        {"session.healthcare.306.marker", "pid=\xFF\xFE\n"},
    };
    for (const auto& [name, content] : kept) marker(name, content);
    // A folder with a marker's name made the reader throw out of the scan.
    fs::create_directory(folder.path() / "session.healthcare.307.marker");
    // Only 300 is said to be running, so the other files survive because of their name or content.
    EXPECT_FALSE(scan({300}));
    for (const auto& [name, content] : kept) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder.path() / "session.healthcare.307.marker"));
    EXPECT_FALSE(notice());
}

TEST_F(SessionMarker, AMarkerWithThisProcessIdIsNotStale) {
    // No process is reported as running, so the matching id alone spares this file, whatever
    // version and start it records.
    marker("session.healthcare.500.marker", "pid=500\nversion=0.1\nstarted_unix=1\n");
    EXPECT_FALSE(scan());
}

TEST_F(SessionMarker, MissingFieldsAndCarriageReturns) {
    struct Case {
        std::string_view content;
        std::string_view version;
        std::uint64_t started;
        std::string_view started_text;
    };
    // A missing version becomes "unknown", and a missing or unreadable start becomes 0, shown as
    // the epoch. A plus sign and carriage returns are accepted. A start too large to format is
    // still returned as a number, but the log says "an unknown time".
    const Case cases[] = {
        {"pid=77\n", "unknown", 0, "1970-01-01T00:00:00+00:00"},
        {"pid=+77\r\nversion=1.5.0\r\nstarted_unix=200\r\n", "1.5.0", 200,
         "1970-01-01T00:03:20+00:00"},
        {"pid=77\nstarted_unix=9999999999999\n", "unknown", 9999999999999, "an unknown time"},
        {"pid=77\nstarted_unix=soon\n", "unknown", 0, "1970-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases) {
        // The first and last cases expect the same sentence, so a log left from an earlier case
        // could satisfy a later search.
        fs::remove(folder.path() / "crash.log");
        marker("session.healthcare.77.marker", c.content);
        const auto previous = scan();
        ASSERT_TRUE(previous) << c.content;
        EXPECT_EQ(previous->version, c.version);
        EXPECT_EQ(previous->started_unix, c.started);
        EXPECT_NE(crash_log().find(std::string("that started at ") + std::string(c.started_text) +
                                   " ended"),
                  std::string::npos)
            << crash_log();
    }
}

TEST_F(SessionMarker, RemovalTakesOnlyThisRunsMarker) {
    // Before the start-up wrote one, removal does nothing.
    remove_session_marker();
    setup_session_marker(folder.path());
    // The real process id and edition make up this name, so the file is found by its extension. An
    // empty path means that no marker was written.
    const auto mine = [&] {
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().extension() == ".marker") return entry.path();
        }
        return fs::path();
    }();
    ASSERT_FALSE(mine.empty());
    // Planted only after the search above, which could otherwise have picked this file as its own.
    marker("session.general.1.marker", "pid=1\n");
    remove_session_marker();
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(folder.path() / "session.general.1.marker"));
}

}  // namespace
}  // namespace mt::app
