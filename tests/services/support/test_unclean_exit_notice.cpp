/*
 * Checks the small text file that remembers, for each edition, that an earlier run did not exit
 * cleanly. The first test writes raw content to see how the reader copes with damaged or odd
 * lines, and the second follows a notice through writing, reading and clearing.
 */
#include "services/support/unclean_exit_notice.h"
#include "support/sim_app.h"

#include <fstream>

#include <gtest/gtest.h>

namespace mt::services {
namespace {

TEST(UncleanExitNotice, ReadsVersionAndStartTolerantly) {
    struct Case {
        std::string content;
        std::optional<std::string> version;  // none: no notice at all
        std::uint64_t started = 0;
    };
    // A missing version reads as "unknown", while an empty one stays empty. A key must begin its
    // line, so " version=9" is skipped. Start times that are negative, end in letters or exceed 64
    // bits become 0: 18446744073709551615 still fits, one more does not. A byte that is not valid
    // UTF-8 rejects the whole notice.
    const Case cases[] = {
        {"version=1.6.90\nstarted_unix=1700000000\ndetected_unix=5\n", "1.6.90", 1700000000},
        {"started_unix=12\n", "unknown", 12},
        {"version=\nstarted_unix=+42\n", "", 42},
        {"version=  1.2.3 \r\nstarted_unix= 7 \r\n", "1.2.3", 7},
        {" version=9\nversion=2\n", "2", 0},
        {"version=1\nstarted_unix=-5\n", "1", 0},
        {"version=1\nstarted_unix=12a\n", "1", 0},
        {"version=1\nstarted_unix=18446744073709551615\n", "1", 18446744073709551615ull},
        {"version=1\nstarted_unix=18446744073709551616\n", "1", 0},
        {"version=\xFF\n", std::nullopt},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        // The stream is a temporary, so it is closed at the end of the statement and the content
        // can be read back straight away; each case overwrites the previous one.
        std::ofstream(unclean_exit_notice_path(folder.path(), "healthcare"), std::ios::binary)
            << c.content;
        const auto notice = read_unclean_exit_notice(folder.path(), "healthcare");
        ASSERT_EQ(notice.has_value(), c.version.has_value()) << c.content;
        if (!notice) continue;
        EXPECT_EQ(notice->version, *c.version) << c.content;
        EXPECT_EQ(notice->started_unix, c.started) << c.content;
    }
}

TEST(UncleanExitNotice, IsWrittenReadAndClearedPerEdition) {
    testing::TemporaryFolder folder;
    EXPECT_FALSE(read_unclean_exit_notice(folder.path(), "legal"));
    write_unclean_exit_notice(folder.path(), "legal", {"1.0", 10}, 20);
    write_unclean_exit_notice(folder.path(), "finance", {"2.0", 30}, 40);
    std::ifstream in(folder.path() / "unclean_exit.legal.pending");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "version=1.0\nstarted_unix=10\ndetected_unix=20\n");
    clear_unclean_exit_notice(folder.path(), "legal");
    // Clearing twice is deliberate: a notice that is already gone must cause no failure.
    clear_unclean_exit_notice(folder.path(), "legal");
    EXPECT_FALSE(read_unclean_exit_notice(folder.path(), "legal"));
    // The other edition's notice must survive, since each edition has a file of its own.
    EXPECT_EQ(read_unclean_exit_notice(folder.path(), "finance")->version, "2.0");
}

}  // namespace
}  // namespace mt::services
