/*
 * Runs refresh_learned_dictionary on a test database and checks which dictionary rows it inserts,
 * rewrites or deletes for the candidates stored beforehand. A test stores candidates and, where
 * needed, learned rows, calls the refresh, then reads the table back as quoted text with bars
 * between columns. The refresh returns only newly inserted terms, so updates and deletions have to
 * be checked in the table itself. The last test makes a delete fail by a trigger and checks that
 * the earlier writes of the same run are undone.
 */
#include "learning_fixture.h"
#include "services/database/learned_dictionary.h"

#include <gtest/gtest.h>

namespace mt::services {
namespace {

using Rows = std::vector<std::string>;
using Terms = std::vector<std::string>;

class LearnedDictionary : public testing::LearningTest {
  public:
    // An ASSERT inside the lambda leaves only the lambda, so after a failed refresh the test is
    // marked failed and the caller gets an empty list.
    Terms refresh(std::string* log = nullptr) {
        Terms inserted;
        const std::string output = testing::capture_log([&] {
            auto result = refresh_learned_dictionary(db());
            ASSERT_TRUE(result.has_value()) << result.error().text();
            inserted = *result;
        });
        if (log) *log = output;
        return inserted;
    }
    Rows learned_rows() {
        return rows("SELECT id, term, alternatives, user_modified FROM dictionary ORDER BY id");
    }
    // The id has the form the refresh gives its own rows, "learned-" plus the term, so the refresh
    // takes the row for its own. Values are pasted into the SQL as they are and must hold no
    // single quote.
    void learned_row(const std::string& term, const std::string& alternatives, int user_modified) {
        exec(
            "INSERT INTO dictionary (id, term, alternatives, created_at, user_modified) VALUES "
            "('learned-" +
            term + "', '" + term + "', '" + alternatives + "', 'c', " +
            std::to_string(user_modified) + ");");
    }
};

TEST_F(LearnedDictionary, LearnedTargetGetsOneNewRow) {
    candidate("zertec", "Zyrtec", 3, 2);
    candidate("zirtec", "Zyrtec", 3, 1);
    std::string log;
    EXPECT_EQ(refresh(&log), Terms{"Zyrtec"});
    EXPECT_NE(log.find("Learned 1 term(s) from Apply and Learn into the dictionary"),
              std::string::npos);
    EXPECT_EQ(rows("SELECT id, term, alternatives, category, use_in_prompt, specialty, "
                   "user_modified, vocab_set, pack_id, created_at LIKE '%+00:00' FROM dictionary"),
              Rows{"'learned-Zyrtec'|'Zyrtec'|'[\"zertec\",\"zirtec\"]'|'general'|1|'general'|0|"
                   "''|''|1"});
    // Nothing new the second time.
    EXPECT_EQ(refresh(&log), Terms{});
    // The log string is overwritten by each call, so an empty one means the second run logged
    // nothing.
    EXPECT_EQ(log, "");
}

TEST_F(LearnedDictionary, RowsFollowTheLearningState) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the fixture
        // is passed in as an argument.
        void (*arrange)(LearnedDictionary&);
        Rows expected;
    };
    const Case cases[] = {
        {"an edited row is left alone and kept",
         [](LearnedDictionary& t) {
             t.candidate("zertec", "Zyrtec", 3, 1);
             t.learned_row("Zyrtec", "[\"mine\"]", 1);
         },
         {"'learned-Zyrtec'|'Zyrtec'|'[\"mine\"]'|1"}},
        {"a caps-only fix does not qualify and its row goes",
         [](LearnedDictionary& t) {
             // Three sightings would be enough, but the two spellings differ only in case, so the
             // unedited row has no learned target behind it and is deleted.
             t.candidate("ZYRTEC", "zyrtec", 3, 1);
             t.learned_row("zyrtec", "[\"ZYRTEC\"]", 0);
         },
         {}},
        {"a term that exists under another id gets no learned row",
         [](LearnedDictionary& t) {
             // The target is learned, yet the row "user-1" already holds the term; it also keeps
             // its empty alternatives.
             t.candidate("zertec", "Zyrtec", 3, 1);
             t.exec(
                 "INSERT INTO dictionary (id, term, created_at) VALUES ('user-1', 'Zyrtec', 'c');");
         },
         {"'user-1'|'Zyrtec'|'[]'|0"}},
        {"alternatives in another order are rewritten in the new order",
         [](LearnedDictionary& t) {
             // Both originals have count 3, so the fourth argument decides: 2 comes before 1 and
             // zertec is listed first. The stored list has the same members and is still
             // rewritten.
             t.candidate("zertec", "Zyrtec", 3, 2);
             t.candidate("zirtec", "Zyrtec", 3, 1);
             t.learned_row("Zyrtec", "[\"zirtec\",\"zertec\"]", 0);
         },
         {"'learned-Zyrtec'|'Zyrtec'|'[\"zertec\",\"zirtec\"]'|0"}},
        {"unreadable alternatives with nothing to apply stay as they are",
         [](LearnedDictionary& t) {
             // Learned by total, yet no original is safe alone: nothing applies.
             t.candidate("the zertec", "Zyrtec", 1, 3);
             t.candidate("see zirtec", "Zyrtec", 1, 2);
             t.candidate("well zyrtek", "Zyrtec", 1, 1);
             // The text is no JSON list. As no original applies there is nothing to put in its
             // place, and it is not replaced by "[]".
             t.learned_row("Zyrtec", "garbage", 0);
         },
         {"'learned-Zyrtec'|'Zyrtec'|'garbage'|0"}},
        {"a pending target's row goes",
         [](LearnedDictionary& t) {
             // One sighting is short of the three needed, so the target is only pending.
             t.candidate("zertec", "Zyrtec", 1, 1);
             t.learned_row("Zyrtec", "[\"zertec\"]", 0);
         },
         {}},
        {"a removed target's row goes",
         [](LearnedDictionary& t) {
             // Count 3 would keep the row, but the tombstone for its id outweighs the count.
             t.candidate("zertec", "Zyrtec", 3, 1);
             t.learned_row("Zyrtec", "[\"zertec\"]", 0);
             t.exec("INSERT INTO dictionary_tombstones VALUES ('learned-Zyrtec', 'learned', 'c');");
         },
         {}},
        {"without targets every unedited learned row goes",
         [](LearnedDictionary& t) {
             t.learned_row("Alpha", "[]", 0);
             t.learned_row("Beta", "[]", 1);
             t.exec(
                 "INSERT INTO dictionary (id, term, created_at) VALUES ('user-1', 'Gamma', 'c');");
         },
         {"'learned-Beta'|'Beta'|'[]'|1", "'user-1'|'Gamma'|'[]'|0"}},
    };
    // The cases share one database, so the three tables are emptied first to keep one case's rows
    // out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(
            "DELETE FROM dictionary; DELETE FROM correction_candidates; "
            "DELETE FROM dictionary_tombstones;");
        c.arrange(*this);
        // No case inserts a learned row, so the list is empty even where rows were rewritten or
        // deleted.
        EXPECT_EQ(refresh(), Terms{});
        EXPECT_EQ(learned_rows(), c.expected);
    }
}

TEST_F(LearnedDictionary, FailureLeavesTheDictionaryByteIdentical) {
    candidate("zertec", "Zyrtec", 3, 2);
    candidate("zirtec", "Zyrtec", 3, 1);
    // This target already has a row with other alternatives, so it needs an update, while Zyrtec
    // needs an insert and Stale, with no candidate, a delete.
    candidate("alfa", "Alpha Centauri", 3, 0);
    learned_row("Stale", "[]", 0);
    learned_row("Alpha Centauri", "[\"old\"]", 0);
    // The insert and the update succeed, then the last delete fails.
    exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON dictionary "
        "BEGIN SELECT RAISE(ABORT, 'dictionary is locked'); END;");
    const Rows before = rows("SELECT * FROM dictionary ORDER BY rowid");
    // The version is compared too, since undone writes must not look like a change to whoever
    // reads it.
    const std::int64_t version = integer("SELECT version FROM dictionary_version");

    auto result = refresh_learned_dictionary(db());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "Query error: dictionary is locked");
    EXPECT_EQ(rows("SELECT * FROM dictionary ORDER BY rowid"), before);
    EXPECT_EQ(integer("SELECT version FROM dictionary_version"), version);

    exec("DROP TRIGGER refuse;");
    // Only Zyrtec is returned: Alpha Centauri was updated in place, not inserted.
    EXPECT_EQ(refresh(), Terms{"Zyrtec"});
    EXPECT_EQ(learned_rows(), (Rows{"'learned-Alpha Centauri'|'Alpha Centauri'|'[\"alfa\"]'|0",
                                    "'learned-Zyrtec'|'Zyrtec'|'[\"zertec\",\"zirtec\"]'|0"}));
}

}  // namespace
}  // namespace mt::services
