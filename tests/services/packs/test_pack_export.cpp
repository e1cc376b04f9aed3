/*
 * Tests writing a pack from the dictionary and the shortcuts: which paths are accepted, what goes
 * into the file, and what stays on disk when a write fails. The fixture fills the database with
 * terms in two named sets, a term without a set, two built-in terms and two shortcuts, and run()
 * exports a choice of them under the pack name "Team". The allowed folders are passed on each run,
 * so a test can change them first. One test reads the written file back, to compare the counts in
 * the answer with what the file holds.
 */
#include "pack_test_support.h"
#include "services/history/audit_edition.h"
#include "services/history/export_folders.h"
#include "services/history/export_location.h"
#include "services/packs/pack_export.h"
#include "services/packs/pack_path_read.h"
#include "platform/sim/known_folders.h"
#include "support/test_files.h"

#include <csignal>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class PackExport : public ::testing::Test {
  protected:
    void SetUp() override {
        // "home" is created but left off the allowed list, so a path in it is refused for where it
        // is and not because the folder does not exist.
        for (const char* name : {"Downloads", "Desktop", "Documents/team", "home"}) {
            fs::create_directories(root() / name);
        }
        allowed = {root() / "Downloads", root() / "Desktop", root() / "Documents"};
        data.add_user_term("Warfarin", {"warferin"}, "Cardiology");
        data.add_user_term("Aspirin", {}, "Cardiology");
        data.add_user_term("Tumour", {}, "Oncology");
        data.add_user_term("Loose", {}, "");
        // The two built-in rows are in the same set and differ in user_modified, 0 for the first
        // and 1 for the second, which decides whether an export takes them.
        data.exec(R"sql(
            INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty,
                created_at, user_modified, vocab_set)
            VALUES ('healthcare-0123456789abcdef', 'Builtin', '[]', 'healthcare', 1, 'general',
                    'x', 0, 'Cardiology'),
                   ('healthcare-0123456789abcdee', 'Edited', '[]', 'healthcare', 1, 'general',
                    'x', 1, 'Cardiology');)sql");
        // Added in reverse, so that trigger order differs from insertion order.
        data.add_user_shortcut("/b");
        data.add_user_shortcut("/a");
        // The edition is state shared by the process; the reset keeps an earlier test from
        // changing the edition written into the pack.
        reset_current_edition_for_tests();
    }

    fs::path root() const { return folder.path(); }

    std::expected<PackExportCounts, std::string> run(const fs::path& path,
                                                     std::vector<std::string> sets = {"Cardiology"},
                                                     bool unsorted = false,
                                                     std::vector<std::string> shortcut_ids = {}) {
        return export_pack(data.with_database(), allowed,
                           {path.string(), "Team", std::move(sets), unsorted,
                            std::move(shortcut_ids)});
    }

    mt::testing::TemporaryFolder folder;
    testing::PackDatabase data;
    std::vector<fs::path> allowed;
};

TEST_F(PackExport, LocationTable) {
    const std::string outside(services::kExportOutsideAllowedFolders);
    const std::string extension(kPackExtensionRefused);
    // The link sits in an allowed folder and has the right extension, so being a link is the one
    // reason left to refuse it.
    fs::create_symlink(root() / "home", root() / "Downloads/link.mtpack");
    // An empty text means the export must succeed. The others are compared as prefixes, because a
    // folder that cannot be opened adds a reason after the colon. The last extension counts, in
    // either case: "pack.MTPACK" passes and "pack.mtpack.txt" does not, while a name that is just
    // ".mtpack" counts as having no extension.
    const std::pair<fs::path, std::string> cases[] = {
        {root() / "Documents/team/pack.mtpack", ""},
        {root() / "Desktop/pack.MTPACK", ""},
        {root() / "Downloads/pack.mtpack.txt", extension},
        {root() / "Downloads/pack", extension},
        {root() / "Downloads/.mtpack", extension},
        {root() / "Documents/missing/pack.mtpack", "Could not open the chosen folder: "},
        {root() / "home/pack.mtpack", outside},
        {root() / "pack.mtpack", outside},
        {root() / "Downloads/link.mtpack", std::string(services::kExportPathIsLink)},
        {"pack.mtpack", std::string(services::kExportNeedsFolder)},
    };
    for (const auto& [path, expected] : cases) {
        auto counts = run(path);
        if (expected.empty()) {
            EXPECT_TRUE(counts) << path << ": " << counts.error();
        } else {
            ASSERT_FALSE(counts) << path;
            EXPECT_THAT(counts.error(), StartsWith(expected)) << path;
        }
    }
    // With no allowed folders even Documents is refused; there is no default to fall back on.
    allowed.clear();
    EXPECT_EQ(run(root() / "Documents/pack.mtpack").error(), outside);
}

TEST_F(PackExport, KnownFoldersLeaveOutTheHomeFolder) {
    const platform::sim::SimKnownFolders folders(root());
    // Checks the order too. These are the same three folders that SetUp allows by hand.
    EXPECT_THAT(export_folders(folders),
                ElementsAre(root() / "Downloads", root() / "Desktop", root() / "Documents"));
}

TEST_F(PackExport, WrittenFileGivesTheAnsweredCounts) {
    // Sorted by trigger, so ids[0] is "/a" and ids[1] is "/b".
    const auto ids = data.texts("SELECT id FROM expander_snippets ORDER BY trigger");
    const fs::path path = root() / "Documents/team.mtpack";
    mt::testing::write_file(path, "an earlier pack");
    // "Nothing" has no terms and is left out, and the term without a set goes into one named
    // "Team". That gives 3 sets with 1 + 3 + 1 = 5 terms. The repeated id counts once and the
    // unknown one is passed over, which leaves 2 shortcuts.
    auto counts = run(path, {"Oncology", "Cardiology", "Nothing"}, true,
                      {ids[1], ids[0], ids[1], "unknown"});
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(counts->sets, 3u);
    EXPECT_EQ(counts->terms, 5u);
    EXPECT_EQ(counts->shortcuts, 2u);

    auto read = read_pack_path(path.string());
    ASSERT_TRUE(read) << read.error();
    const auto& pack = read->pack;
    ASSERT_EQ(pack.sets.size(), 3u);
    // Sets keep the order in which they were asked for, while shortcuts come out by trigger
    // although "/b" was asked for first.
    EXPECT_EQ(pack.sets[0].name, "Oncology");
    EXPECT_EQ(pack.sets[1].name, "Cardiology");
    // Terms in text order; the untouched built-in term stays behind, the edited one travels.
    std::vector<std::string> cardiology;
    for (const auto& term : pack.sets[1].terms) cardiology.push_back(term.term);
    EXPECT_THAT(cardiology, ElementsAre("Aspirin", "Edited", "Warfarin"));
    EXPECT_EQ(pack.sets[2].name, "Team");
    EXPECT_EQ(pack.sets[2].terms[0].term, "Loose");
    EXPECT_EQ(pack.shortcuts[0].trigger, "/a");
    EXPECT_EQ(pack.shortcuts[1].trigger, "/b");
    EXPECT_EQ(pack.edition, "general");
    // symlink_status does not follow links, so this looks at the entry itself.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    // The two entries are the "team" folder from SetUp and the pack, so no temporary file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "Documents"), fs::directory_iterator()),
              2);
}

TEST_F(PackExport, UnsortedTermsJoinASetNamedAfterThePack) {
    data.add_user_term("Member", {}, "Team");
    const fs::path path = root() / "Desktop/team.mtpack";
    // "Loose" joins "Member" in the set that was chosen by name, instead of making a second set
    // called "Team".
    auto counts = run(path, {"Team"}, true);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->sets, 1u);
    EXPECT_EQ(counts->terms, 2u);
}

TEST_F(PackExport, NothingToExportAndNoDatabase) {
    EXPECT_EQ(run(root() / "Desktop/a.mtpack", {"Nothing"}).error(),
              "Choose at least one set with terms, or a shortcut.");
    data.open = false;
    EXPECT_EQ(run(root() / "Desktop/a.mtpack").error(), "Database not initialized");
    EXPECT_FALSE(fs::exists(root() / "Desktop/a.mtpack"));
}

// Before the fix the pack was written in place, so a failed write destroyed the earlier pack at
// that path and left a torn file.
TEST_F(PackExport, FailedWriteKeepsTheEarlierFileWhole) {
    const fs::path path = root() / "Downloads/team.mtpack";
    const std::string earlier(4096, 'e');
    mt::testing::write_file(path, earlier);
    std::expected<PackExportCounts, std::string> counts;
    {
        // Writes past 100 bytes fail with EFBIG for this process while the limit holds.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit
        // drops, and put back after the limit is raised, for the write to fail with an error
        // instead.
        auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The hard limit stays as it was, so the process may raise the soft limit again
        // afterwards.
        small.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is checked after the limit is restored: an ASSERT that returned from here
        // would leave the limit in force for the tests that follow.
        counts = run(path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }
    ASSERT_FALSE(counts);
    EXPECT_THAT(counts.error(), StartsWith("Could not save the pack: "));
    EXPECT_EQ(mt::testing::read_file(path), earlier);
    // Just the earlier pack is left, with no partly written file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "Downloads"), fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace mt::services::packs
