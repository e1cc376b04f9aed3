/*
 * Tests the receiving side of packs against a real database: path checks, preview, import, listing
 * and removal. An import needs the hash that a preview of the same file gave, so the import()
 * helper does both in turn, while tests about the hash call the two separately. Results are
 * checked in the tables and in the recorded signals, because a failed import or removal must leave
 * both as they were. To make one statement fail in the middle of the work, tests add an SQL
 * trigger that aborts it.
 */
#include "pack_test_support.h"
#include "services/packs/pack_hash.h"
#include "services/packs/pack_import.h"
#include "services/packs/pack_path_read.h"
#include "services/packs/pack_registry.h"
#include "support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mt::services::packs {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::pack_json;

// Records in their array form (a two-element brace list would read as an object member).
ordered_json rows(std::initializer_list<std::vector<ordered_json>> records) {
    ordered_json list = ordered_json::array();
    // Converting from a vector gives an array whatever it holds: {"/sig", "Kind regards"} becomes
    // ["/sig","Kind regards"] and not {"/sig":"Kind regards"}.
    for (const auto& record : records) list.push_back(ordered_json(record));
    return list;
}

class PackImport : public ::testing::Test {
  protected:
    // A pack with one set of `terms` (each "term N") and one shortcut.
    fs::path write(const std::string& name, std::vector<std::string> terms,
                   std::string id = "team-pack") {
        ordered_json term_list = ordered_json::array();
        // Each term is a record of its own, here an array with one element such as ["heparin"].
        for (auto& term : terms) term_list.push_back({std::move(term)});
        // Files written with the default id count as copies of one pack whatever their names,
        // which the replacement tests build on. The two entries under "commands" are there to be
        // counted as skipped.
        return testing::write_pack(folder.path(), name,
                                   pack_json({{"id", id},
                                              {"name", "Team"},
                                              {"created_at", "2024-05-01T00:00:00+00:00"},
                                              {"sets", rows({{"Cardiology", term_list}})},
                                              {"shortcuts", rows({{"/sig", "Kind regards"}})},
                                              {"commands", {1, 2}}}));
    }

    std::expected<PackImportResult, std::string> import(const fs::path& path, bool switch_on = true) {
        // Takes the hash from the file as it is now, so the import that follows is not refused as
        // changed. A preview that fails is returned as the import's own error.
        auto preview = preview_pack(data.with_database(), path.string());
        if (!preview) return std::unexpected(preview.error());
        return import_pack(data.links(), path.string(), preview->hash, switch_on);
    }

    mt::testing::TemporaryFolder folder;
    testing::PackDatabase data;
};

TEST_F(PackImport, PreviewThenImport) {
    // Differs from the pack's "Warfarin" in case alone and still clashes, so 2 of the 3 terms can
    // be added. The term also takes the set name "Cardiology", which is why the pack's set becomes
    // "Cardiology (Team)".
    data.add_user_term("warfarin", {}, "Cardiology");
    const auto path = write("team.mtpack", {"Warfarin", "heparin", "statin"});
    auto preview = preview_pack(data.with_database(), path.string());
    ASSERT_TRUE(preview) << preview.error();
    // The hash covers the raw bytes of the file, not the parsed content.
    EXPECT_EQ(preview->hash, sha256_hex(mt::testing::read_file(path)));
    EXPECT_FALSE(preview->previous);
    std::string preview_json;
    write_pack_preview(preview_json, *preview);
    const auto reply = ordered_json::parse(preview_json);
    EXPECT_EQ(reply["sets"][0]["local_name"], "Cardiology (Team)");
    EXPECT_EQ(reply["terms_added"], 2);
    EXPECT_EQ(reply["clash_total"], 1);
    EXPECT_EQ(reply["commands_skipped"], 2);
    EXPECT_TRUE(reply["previous"].is_null());
    // The preview has written nothing: the user's own term is still the single row.
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM dictionary"), 1);

    // Read before the import to show that the version rises; by how much is left open.
    const auto version = data.integer("SELECT version FROM dictionary_version");
    auto result = import_pack(data.links(), path.string(), preview->hash, false);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->pack_id, "team-pack");
    EXPECT_THAT(result->sets, ElementsAre("Cardiology (Team)"));
    EXPECT_EQ(result->terms_added, 2u);
    EXPECT_EQ(result->shortcuts_added, 1u);
    EXPECT_FALSE(result->replaced);
    EXPECT_GT(data.integer("SELECT version FROM dictionary_version"), version);
    // The import was called with switch_on false, so its set is stored but not active.
    EXPECT_EQ(data.integer("SELECT active FROM vocab_sets WHERE name = 'Cardiology (Team)'"), 0);
    EXPECT_THAT(data.texts("SELECT term || '|' || vocab_set || '|' || pack_id FROM dictionary "
                           "WHERE pack_id != '' ORDER BY term"),
                ElementsAre("heparin|Cardiology (Team)|team-pack", "statin|Cardiology (Team)|team-pack"));
    // created_at is the date in the pack file, not the time of the import, and the sets are kept
    // as JSON text.
    EXPECT_THAT(data.texts("SELECT sets || '|' || created_at FROM vocab_packs"),
                ElementsAre("[\"Cardiology (Team)\"]|2024-05-01T00:00:00+00:00"));
    // Neither name carries the lock suffix, so both signals were sent after the database was
    // released. The expander is not running, so no reload is asked for.
    EXPECT_THAT(data.signals(), ElementsAre("vocab-sets-changed", "packs-changed"));

    auto second = preview_pack(data.with_database(), path.string());
    ASSERT_TRUE(second && second->previous);
    // Counts what the first import stored: 2 terms, although the file lists 3.
    EXPECT_EQ(second->previous->term_count, 2u);
    EXPECT_EQ(second->previous->shortcut_count, 1u);
}

TEST_F(PackImport, ChangedFileIsRefused) {
    const auto path = write("team.mtpack", {"heparin"});
    auto preview = preview_pack(data.with_database(), path.string());
    ASSERT_TRUE(preview);
    // The same hash in capitals is refused, so the two are compared as exact text.
    std::string upper = preview->hash;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(import_pack(data.links(), path.string(), upper, true).error(), kPackChanged);
    // The new file has the same name and length and differs in one letter, which a check of the
    // size would miss.
    write("team.mtpack", {"hepariN"});
    EXPECT_EQ(import_pack(data.links(), path.string(), preview->hash, true).error(), kPackChanged);
    // Both refusals came before anything was written or signalled.
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM dictionary"), 0);
    EXPECT_TRUE(data.signals().empty());
}

TEST_F(PackImport, ReimportReplacesTheEarlierCopy) {
    ASSERT_TRUE(import(write("one.mtpack", {"heparin", "statin"})));
    // The file name differs but the id is the same, and the id decides that this replaces the
    // first import.
    auto again = import(write("two.mtpack", {"heparin", "aspirin"}));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->replaced);
    // "heparin" is in both files, but terms of the copy being replaced do not count as clashes.
    EXPECT_TRUE(again->clashes.empty());
    // The earlier import's set name was freed, so the new copy takes it again.
    EXPECT_THAT(again->sets, ElementsAre("Cardiology"));
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM vocab_packs"), 1);
    EXPECT_THAT(data.texts("SELECT term FROM dictionary ORDER BY term"),
                ElementsAre("aspirin", "heparin"));
    // Both files carry the shortcut "/sig"; the earlier one was removed and not kept beside the
    // new one.
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM expander_snippets"), 1);
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM vocab_sets"), 1);
}

TEST_F(PackImport, ClashTotalsAndCaps) {
    data.add_user_term("dup");
    // Each of the 350 entries clashes with the user's term. The list of clashes stops at 300 while
    // the total still says 350, in the preview and in the import result alike.
    const auto path = write("team.mtpack", std::vector<std::string>(350, "dup"));
    auto preview = preview_pack(data.with_database(), path.string());
    ASSERT_TRUE(preview);
    std::string json;
    write_pack_preview(json, *preview);
    const auto reply = ordered_json::parse(json);
    EXPECT_EQ(reply["clashes"].size(), 300u);
    EXPECT_EQ(reply["clash_total"], 350);
    auto result = import_pack(data.links(), path.string(), preview->hash, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->clashes.size(), 300u);
    EXPECT_EQ(result->clash_total, 350u);
}

TEST_F(PackImport, PreviewSamplesAndExpansionStarts) {
    ordered_json terms = ordered_json::array();
    for (int i = 0; i < 45; ++i) terms.push_back({"term " + std::to_string(i)});
    // The pack has no id and a .json name, and the preview accepts both.
    const auto path = testing::write_pack(
        folder.path(), "team.json",
        pack_json({{"name", "Team"},
                   {"sets", rows({{"Big", terms}, {"Small", {{"a"}, {"b"}, {"c"}}}})},
                   {"shortcuts", rows({{"/long", std::string(100, 'x')}, {"/short", "ten chars!"}})}}));
    auto preview = preview_pack(data.with_database(), path.string());
    ASSERT_TRUE(preview) << preview.error();
    std::string json;
    write_pack_preview(json, *preview);
    const auto reply = ordered_json::parse(json);
    // term_count gives the full 45 while the sample stops at 40; a set with fewer terms is shown
    // whole.
    EXPECT_EQ(reply["sets"][0]["term_count"], 45);
    EXPECT_EQ(reply["sets"][0]["sample"].size(), 40u);
    EXPECT_EQ(reply["sets"][1]["sample"], ordered_json({"a", "b", "c"}));
    // The start of an expansion is cut at 80 characters, so the 100 become 80 and the ten stay as
    // they are.
    EXPECT_EQ(reply["shortcuts"][0]["expansion_start"], std::string(80, 'x'));
    EXPECT_EQ(reply["shortcuts"][1]["expansion_start"], "ten chars!");
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they were written, so this checks their order in the reply. A
    // plain json object would sort them.
    for (const auto& [key, value] : reply.items()) keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("hash", "id", "name", "edition", "created_at", "previous", "sets",
                                  "terms_added", "shortcuts", "clashes", "clash_total", "invalid",
                                  "commands_skipped"));
}

TEST_F(PackImport, ImportThatAddsNothingStillReplaces) {
    ASSERT_TRUE(import(write("one.mtpack", {"heparin"})));
    // The user now has a term and a shortcut of their own that match everything in the second
    // file; "/SIG" clashes with "/sig" in spite of the case.
    data.add_user_term("heparin");
    data.add_user_shortcut("/SIG");
    const auto version = data.integer("SELECT version FROM dictionary_version");
    auto result = import(write("two.mtpack", {"heparin"}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->replaced);
    EXPECT_EQ(result->terms_added + result->shortcuts_added, 0u);
    EXPECT_TRUE(result->sets.empty());
    // The earlier copy is gone and nothing took its place, so no record of the pack stays either.
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM vocab_packs"), 0);
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM dictionary WHERE pack_id != ''"), 0);
    // Nothing was added, but terms were removed, and that must raise the version too.
    EXPECT_GT(data.integer("SELECT version FROM dictionary_version"), version);
}

TEST_F(PackImport, FailedInsertKeepsTheEarlierCopyWhole) {
    ASSERT_TRUE(import(write("one.mtpack", {"heparin", "statin"})));
    // The ids are part of the comparison, so the rows must be the same ones and not merely hold
    // the same terms.
    const auto before = data.texts("SELECT id || term || vocab_set FROM dictionary ORDER BY id");
    // Aborts the import at its shortcut. Whatever it had changed by then, including the removal of
    // the earlier copy, must be undone.
    data.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON expander_snippets BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    const auto signals = data.signals().size();
    auto result = import(write("two.mtpack", {"aspirin"}));
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("Failed to import the pack: "));
    EXPECT_EQ(data.texts("SELECT id || term || vocab_set FROM dictionary ORDER BY id"), before);
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM vocab_packs"), 1);
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM expander_snippets"), 1);
    // An import that was rolled back must not tell listeners that something changed.
    EXPECT_EQ(data.signals().size(), signals);
}

TEST_F(PackImport, NoDatabase) {
    const auto path = write("team.mtpack", {"heparin"});
    data.open = false;
    EXPECT_EQ(preview_pack(data.with_database(), path.string()).error(), "Database not initialized");
    // The wrong hash is reported although there is no database, so the file is checked before the
    // database is asked for.
    EXPECT_EQ(import_pack(data.links(), path.string(), "x", true).error(), kPackChanged);
    EXPECT_EQ(list_packs(data.with_database()).error(), "Database not initialized");
}

TEST_F(PackImport, PathChecks) {
    const auto valid = pack_json({{"name", "Team"}});
    fs::create_directories(folder.path() / "dir.mtpack");
    // An empty text means the file is accepted. The limit is 2 x 1024 x 1024 = 2'097'152 bytes:
    // "edge" has exactly that many and passes, "big" has one more and is refused. Both are padded
    // with spaces, which JSON allows after the value. A folder is refused even when its name ends
    // in .mtpack.
    const std::pair<std::string, std::string> cases[] = {
        {testing::write_pack(folder.path(), "team.MTPACK", valid).string(), ""},
        {testing::write_pack(folder.path(), "team.json", valid).string(), ""},
        {testing::write_pack(folder.path(), "team.txt", valid).string(), std::string(kPackChooseFile)},
        {testing::write_pack(folder.path(), "team", valid).string(), std::string(kPackChooseFile)},
        {testing::write_pack(folder.path(), ".mtpack", valid).string(), std::string(kPackChooseFile)},
        {(folder.path() / "dir.mtpack").string(), std::string(kPackChooseFile)},
        {(folder.path() / "missing.mtpack").string(), std::string(kPackOpenFailed)},
        {testing::write_pack(folder.path(), "big.mtpack", valid + std::string(2'097'153 - valid.size(), ' '))
             .string(),
         "This pack is too large. Packs can be up to 2 MB."},
        {testing::write_pack(folder.path(), "edge.mtpack", valid + std::string(2'097'152 - valid.size(), ' '))
             .string(),
         ""},
    };
    for (const auto& [path, expected] : cases) {
        auto preview = preview_pack(data.with_database(), path);
        EXPECT_EQ(preview ? "" : preview.error(), expected) << path;
    }
}

// Reuses the import fixture, since a pack must be imported before it can be removed.
class PackRemoval : public PackImport {};

TEST_F(PackRemoval, RemovesTheUnitAndKeepsSetsStillInUse) {
    ASSERT_TRUE(import(write("one.mtpack", {"heparin", "statin"}, "first")));
    // Both packs hold a set called "Cardiology". The first import got the plain name, so this one
    // is stored as "Cardiology (Team)".
    ASSERT_TRUE(import(write("two.mtpack", {"aspirin"}, "second")));
    // The user adds a term of their own to the first pack's set.
    data.add_user_term("own", {}, "Cardiology");
    auto listed = list_packs(data.with_database());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    const auto version = data.integer("SELECT version FROM dictionary_version");
    const auto before = data.signals().size();

    auto removed = remove_pack(data.links(), "first");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->terms, 2u);
    EXPECT_EQ(removed->shortcuts, 1u);
    // The user's "own" still uses "Cardiology", so the set outlives the pack that brought it.
    EXPECT_EQ(removed->sets, 0u);
    EXPECT_THAT(data.texts("SELECT name FROM vocab_sets ORDER BY name"),
                ElementsAre("Cardiology", "Cardiology (Team)"));
    EXPECT_GT(data.integer("SELECT version FROM dictionary_version"), version);
    auto signals = data.signals();
    // The two imports recorded signals as well; skipping the first `before` entries leaves those
    // of the removal.
    EXPECT_THAT(std::vector(signals.begin() + static_cast<std::ptrdiff_t>(before), signals.end()),
                ElementsAre("vocab-sets-changed", "packs-changed"));

    EXPECT_EQ(remove_pack(data.links(), "first").error(), kPackNotImported);
    data.expander_running = true;
    auto second = remove_pack(data.links(), "second");
    ASSERT_TRUE(second);
    // No other term uses "Cardiology (Team)", so this time the set goes with its pack.
    EXPECT_EQ(second->sets, 1u);
    EXPECT_THAT(data.signals().back(), "packs-changed");
    // A running expander is reloaded while the database is still held, and "packs-changed" follows
    // after its release, as the lack of a suffix shows.
    EXPECT_THAT(data.signals()[data.signals().size() - 2],
                "reload-expander (under the database lock)");
    EXPECT_EQ(list_packs(data.with_database())->size(), 0u);
}

TEST_F(PackRemoval, ListOrderAndSummaryJson) {
    // Written straight into the table, because one row holds a set list that is not JSON. It must
    // be read as an empty list and not make the whole listing fail.
    data.exec(R"sql(
        INSERT INTO vocab_packs (id, name, edition, sets, created_at, imported_at)
        VALUES ('old', 'Old', '', 'not json', '', '2024-01-01T00:00:00+00:00'),
               ('new', 'New', 'legal', '["A"]', 'c', '2024-02-01T00:00:00+00:00');)sql");
    auto listed = list_packs(data.with_database());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    // The row inserted last comes first, so the list does not follow insertion order.
    EXPECT_EQ((*listed)[0].id, "new");
    EXPECT_TRUE((*listed)[1].sets.empty());
    std::string json;
    write_pack_summary(json, (*listed)[0]);
    // Compares the whole text, key order included. Both counts are 0 because no term or shortcut
    // belongs to this pack.
    EXPECT_EQ(json,
              R"({"id":"new","name":"New","edition":"legal","sets":["A"],"created_at":"c",)"
              R"("imported_at":"2024-02-01T00:00:00+00:00","term_count":0,"shortcut_count":0})");
    // A pack whose set list cannot be read can still be removed.
    auto removed = remove_pack(data.links(), "old");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->sets, 0u);
}

TEST_F(PackRemoval, FailureRollsBackAndSendsNothing) {
    ASSERT_TRUE(import(write("one.mtpack", {"heparin"})));
    // Refuses to delete the pack's record, so the removal fails although the pack's terms could
    // have been deleted.
    data.exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON vocab_packs BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    const auto signals = data.signals().size();
    auto removed = remove_pack(data.links(), "team-pack");
    ASSERT_FALSE(removed);
    EXPECT_THAT(removed.error(), StartsWith("Failed to remove the pack: "));
    // The term is still there, so the removal took effect either as a whole or not at all.
    EXPECT_EQ(data.integer("SELECT COUNT(*) FROM dictionary WHERE pack_id = 'team-pack'"), 1);
    EXPECT_EQ(data.signals().size(), signals);
}

}  // namespace
}  // namespace mt::services::packs
