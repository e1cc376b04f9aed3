/*
 * Runs the read queries for snippets, tombstones, seeded shortcuts, voice commands, packs and
 * vocabulary sets against the test fixture's database and compares the results with literal rows.
 * The tests insert rows with raw SQL through exec, mostly in another order than the one expected
 * back, then pass db() to the query. Some go on to spoil a stored value, which shows where a read
 * falls back to a default, where it skips a row and where it fails as a whole.
 */
#include "database_test_support.h"
#include "services/database/pack_queries.h"
#include "services/database/shortcut_queries.h"
#include "services/database/voice_command_queries.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Pairs = std::vector<StringPair>;

class StoreQueries : public testing::DatabaseTest {};

TEST_F(StoreQueries, SnippetsInByteOrderWithNullSpokenNames) {
    EXPECT_TRUE(list_expander_snippets(db())->empty());
    EXPECT_TRUE(list_enabled_expander_snippets(db())->empty());
    // Byte order puts capitals first: C is 0x43, a is 0x61 and b is 0x62, so ids 1, 2, 3 come back
    // as 3, 2, 1. An order that ignores case would give a, b, C.
    exec(
        "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, "
        "enabled, created_at, spoken_name) VALUES "
        "('1', 'b', 'bee', 'general', 1, 1, 'c', 'the bee'),"
        "('2', 'a', 'ay', 'general', 0, 0, 'c', ''),"
        "('3', 'C', 'see', 'medical', 1, 5, 'c', '');");
    auto all = list_expander_snippets(db());
    ASSERT_TRUE(all.has_value()) << all.error().text();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].trigger, "C");
    // The stored value is 5, which the row mapping reads as true, while the enabled-only query
    // below leaves the same row out.
    EXPECT_TRUE((*all)[0].enabled);
    EXPECT_EQ((*all)[1], (ExpanderSnippet{"2", "a", "ay", "general", false, false, "c", ""}));
    EXPECT_EQ((*all)[2].spoken_name, "the bee");

    auto enabled = list_enabled_expander_snippets(db());
    ASSERT_TRUE(enabled.has_value());
    ASSERT_EQ(enabled->size(), 1u);  // enabled = 1 exactly, as stored
    EXPECT_EQ((*enabled)[0].trigger, "b");
}

TEST_F(StoreQueries, SnippetMappingRules) {
    // Columns without types or constraints accept values such as a NULL spoken_name, so the
    // mapping itself is tested and not the schema.
    exec(
        "CREATE TABLE loose (id, trigger, expansion, category, case_sensitive, enabled, "
        "created_at, spoken_name);"
        "INSERT INTO loose VALUES ('1', 't', 'e', 'general', 1, 1, 'c', NULL);");
    // Prepares a new statement on each call, so a read sees what the UPDATE before it left in the
    // table.
    auto read = [&] {
        auto statement = db().prepare(
            "SELECT id, trigger, expansion, category, case_sensitive, enabled, created_at, "
            "spoken_name FROM loose");
        return collect_rows<ExpanderSnippet>(*statement, map_snippet_row);
    };
    ASSERT_TRUE(read().has_value());
    EXPECT_EQ(read()->at(0).spoken_name, "");
    // This is 2 to the power 32. Cut to 32 bits it would turn into 0 and read as disabled; the
    // read has to fail instead.
    exec("UPDATE loose SET enabled = 4294967296;");
    EXPECT_FALSE(read().has_value());
    // Setting enabled back to 1 leaves category as the only bad value. Columns in the message
    // count from 0: id, trigger, expansion, category.
    exec("UPDATE loose SET enabled = 1, category = NULL;");
    EXPECT_EQ(read().error().text(),
              "Query error: column 3 (category) holds NULL where text is expected");
}

TEST_F(StoreQueries, TombstonesAndSeededShortcuts) {
    exec(
        "INSERT INTO dictionary_tombstones VALUES ('legal-b', 'legal', 'c'), ('learned-a', "
        "'learned', 'c');"
        "INSERT INTO preload_seeded (kind, set_name, key) VALUES ('shortcut', 'legal', '/z'), "
        "('shortcut', 'finance', '/y'), ('term', 'legal', 'x'), ('shortcut', 'legal', '/a');");
    EXPECT_EQ(list_tombstones(db()).value(),
              (Pairs{{"learned-a", "learned"}, {"legal-b", "legal"}}));
    // Sorted by set name and then by key; the row of kind 'term' is left out.
    EXPECT_EQ(list_seeded_shortcuts(db()).value(),
              (Pairs{{"finance", "/y"}, {"legal", "/a"}, {"legal", "/z"}}));
}

TEST_F(StoreQueries, VoiceCommandsSkipUnreadableStepsWithAWarning) {
    exec(
        "INSERT INTO voice_commands VALUES "
        "('b', 'second', 'not json', 1, '2025-01-02', 'u'),"
        "('a', 'first', '[{\"type\":\"text\",\"text\":\"hi\"}]', 1, '2025-01-01', 'u'),"
        "('c', 'third', ' [] ', 0, '2025-01-02', 'u');");
    std::vector<VoiceCommand> commands;
    // The ASSERT inside the lambda leaves only the lambda, so after a failed load the test runs on
    // with an empty list and stops at the size check below. The rows are copied out because the
    // loaded result ends with the lambda.
    const std::string log = testing::capture_log([&] {
        auto loaded = load_voice_command_rows(db());
        ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
        commands = *loaded;
    });
    // The parser takes the n of "not json" as the start of null and gives up at the o, hence
    // column 2.
    EXPECT_NE(log.find("Voice command b skipped: steps do not parse (syntax error while parsing "
                       "value - invalid literal at line 1 column 2)"),
              std::string::npos)
        << log;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (VoiceCommand{"a", "first", {TextStep{"hi"}}, true, "2025-01-01", "u"}));
    EXPECT_EQ(commands[1].id, "c");
    EXPECT_TRUE(commands[1].steps.empty());
    EXPECT_FALSE(commands[1].enabled);

    // A blob in phrase fails the whole load, unlike unreadable steps, which cost only their own
    // row.
    exec("UPDATE voice_commands SET phrase = X'00' WHERE id = 'c';");
    EXPECT_FALSE(load_voice_command_rows(db()).has_value());
}

TEST_F(StoreQueries, PacksWithCountsAndMembers) {
    exec(
        "INSERT INTO vocab_packs VALUES "
        "('p1', 'Older', 'legal', '[\"Court\"]', 'c1', '2025-01-01'),"
        "('p2', 'Newer', 'legal', 'broken', 'c2', '2025-02-01'),"
        "('p3', 'Empty', '', '[]', '', '2024-12-01');"
        "INSERT INTO dictionary (id, term, created_at, vocab_set, pack_id) VALUES "
        "('d1', 'Voir dire', 'c', 'Court', 'p1'), ('d2', 'Tort', 'c', '', 'p1'), "
        "('d3', 'Other', 'c', '', 'p2');"
        "INSERT INTO expander_snippets (id, trigger, expansion, created_at, pack_id) VALUES "
        "('s1', '/sig', 'x', 'c', 'p1');");
    auto packs = load_pack_rows(db());
    ASSERT_TRUE(packs.has_value()) << packs.error().text();
    // Newest date first. The last two numbers count dictionary terms and snippets, so p1 has 2 and
    // 1. The text 'broken' in p2 reads as an empty list of sets and does not fail the load.
    EXPECT_EQ(*packs, (std::vector<PackSummary>{
                          {"p2", "Newer", "legal", {}, "c2", "2025-02-01", 1, 0},
                          {"p1", "Older", "legal", {"Court"}, "c1", "2025-01-01", 2, 1},
                          {"p3", "Empty", "", {}, "", "2024-12-01", 0, 0},
                      }));

    auto members = list_packs_with_members(db());
    ASSERT_TRUE(members.has_value()) << members.error().text();
    ASSERT_EQ(members->size(), 3u);
    // Each term is paired with its vocabulary set, empty for Tort. Voir dire stays ahead of Tort,
    // so the terms are not sorted by name.
    EXPECT_EQ((*members)[1], (BackupPack{"p1",
                                         "Older",
                                         "legal",
                                         {"Court"},
                                         "c1",
                                         "2025-01-01",
                                         {{"Voir dire", "Court"}, {"Tort", ""}},
                                         {"/sig"}}));
    EXPECT_TRUE((*members)[2].terms.empty());

    // Row d3 belongs to p2 alone, yet its bad term fails the list for all three packs; no partial
    // backup list is returned.
    exec("UPDATE dictionary SET term = X'00' WHERE id = 'd3';");
    auto failed = list_packs_with_members(db());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(),
              "Query error: column 0 (term) holds BLOB where text is expected");
}

TEST_F(StoreQueries, VocabSetsForTheBackupCarryNoCounts) {
    exec(
        "INSERT INTO vocab_sets VALUES ('b', 0, 'c'), ('A', 1, 'c');"
        "INSERT INTO dictionary (id, term, created_at, vocab_set) VALUES ('1', 't', 'c', 'A');");
    // Set A has a term in the dictionary, but its count still comes back as nullopt, not 1.
    EXPECT_EQ(collect_vocab_sets(db()).value(),
              (std::vector<VocabSet>{{"A", true, std::nullopt}, {"b", false, std::nullopt}}));
}

}  // namespace
}  // namespace mt::services
