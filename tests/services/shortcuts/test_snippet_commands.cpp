/*
 * Runs the snippet commands against a scratch database and compares both their replies and the
 * rows left behind. The fixtures wrap the calls with fixed arguments and read the tables back
 * through SQL, so a reply is checked against storage and not only against itself. Where a command
 * takes a list, the tests look at three levels of failure: a malformed list is refused whole, an
 * unacceptable record is skipped or counted, and a database error undoes the batch. Most tests
 * call the command bodies directly; the last one sends the same requests through the command
 * table.
 */
#include "program/dispatch.h"
#include "base/strict_json.h"
#include "commands/command_table.h"
#include "commands/expander_bodies.h"
#include "shortcut_test_support.h"
#include "support/log_capture.h"
#include "support/sim_app.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace mt::commands {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so every test starts with its own store and no
// rows carry over.
class SnippetCommands : public ::testing::Test {
protected:
    // Category and case sensitivity are fixed here because no test using this helper varies them.
    // The reply is returned unchecked, so the caller must assert on it or read its error.
    BodyReply add(const std::string& trigger, std::optional<std::string> spoken = std::nullopt,
                  const std::string& expansion = "Text") {
        return add_expander_snippet(store.with_database(), trigger, expansion, "general", true, spoken);
    }
    // The trigger is pasted into the SQL, so it must not contain an apostrophe. With no matching
    // row, at(0) throws and the test fails there instead of going on with a wrong id.
    std::string id_of(const std::string& trigger) {
        return store.texts("SELECT id FROM expander_snippets WHERE trigger = '" + trigger + "'").at(0);
    }
    std::vector<std::string> triggers() { return store.texts("SELECT trigger FROM expander_snippets ORDER BY trigger"); }
    // trigger|spoken name|enabled of every shortcut.
    std::vector<std::string> rows() {
        // In SQL, joining with a null gives null, so this format relies on every row having a
        // spoken name, empty when there is none. A shortcut without a name reads "/so||1".
        return store.texts("SELECT trigger || '|' || spoken_name || '|' || enabled FROM expander_snippets ORDER BY trigger");
    }
    // An insert of `trigger` fails from now on.
    void fail_inserts_of(const std::string& trigger) {
        // RAISE(ABORT) undoes only the failing statement and leaves an open transaction and its
        // earlier inserts in place. A command that leaves no rows after this error must therefore
        // have rolled back itself.
        store.exec("CREATE TRIGGER forced_failure BEFORE INSERT ON expander_snippets WHEN NEW.trigger = '" + trigger +
                   "' BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    }

    testing::ShortcutDatabase store;
};

TEST_F(SnippetCommands, AddStoresTheRowAsSent) {
    // The spoken name is cleaned before storage: the leading word "Insert" goes and runs of spaces
    // shrink to one, leaving "sign off". The trigger keeps its capitals.
    auto reply = add("/SO", "  Insert   sign    off ");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->at("trigger"), "/SO");
    EXPECT_EQ(reply->at("spoken_name"), "sign off");
    EXPECT_EQ(reply->at("id").get<std::string>().size(), 36u);
    std::vector<std::string> keys;
    for (const auto& item : reply->items()) keys.push_back(item.key());
    // Key order is part of the check. Sorted by name, as plain nlohmann::json keeps them, the list
    // would start with case_sensitive.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "trigger", "expansion", "category", "case_sensitive", "enabled",
                                              "created_at", "spoken_name"}));

    EXPECT_TRUE(add("/so"));
    // Outer spaces in a trigger are accepted and stored as they are. A spoken name of just
    // "insert" has nothing left after cleaning, so it is stored empty and is not an error.
    EXPECT_TRUE(add(" /blank ", "insert"));
    // "/so" was accepted next to "/SO", so triggers differ by case; only the exact repeat hits the
    // UNIQUE constraint.
    auto twice = add("/so");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "Failed to add snippet: Query error: UNIQUE constraint failed: expander_snippets.trigger");
    EXPECT_EQ(rows(), (std::vector<std::string>{" /blank ||1", "/SO|sign off|1", "/so||1"}));

    // "Sign-off" clashes with the stored "sign off" because names are compared without regard to
    // case or hyphen, while the message quotes the name as typed. Both attempts can use "/new"
    // since neither gets stored.
    const std::pair<std::optional<std::string>, std::string> refusals[] = {
        {"Sign-off", "The spoken name \"Sign-off\" is already used by /SO. Pick a different name."},
        {"/soap", "Say words here, not the trigger. For example: sign off."},
    };
    for (const auto& [spoken, error] : refusals) EXPECT_EQ(add("/new", spoken).error(), error);
    EXPECT_EQ(add("/so it").error(), "A trigger is one word, like /so. Spaces stop it from expanding.");
    EXPECT_EQ(triggers().size(), 3u);
}

// An update validates a field only when its value differs from the stored one, so an old row that
// breaks a current rule can still have its other fields edited.
TEST_F(SnippetCommands, UpdateChecksOnlyWhatChanged) {
    ASSERT_TRUE(add("/a", "normal exam"));
    ASSERT_TRUE(add("/b", "plan"));
    // A stored trigger that breaks today's rule stays editable.
    store.exec("UPDATE expander_snippets SET trigger = '/old one' WHERE trigger = '/b'");
    // The ids are read once up front, because the updates below address rows by id and may change
    // the trigger.
    const auto a = id_of("/a");
    const auto b = id_of("/old one");
    const auto wd = store.with_database();

    // "Normal  Exam" matches the row's own name apart from case and spacing, which is no clash
    // with itself. It is stored as "Normal Exam", with the new capitals kept.
    EXPECT_TRUE(update_expander_snippet(wd, a, "/a", "New", "general", false, false, "Normal  Exam"));
    EXPECT_TRUE(update_expander_snippet(wd, b, "/old one", "P", "general", true, true, std::nullopt));
    EXPECT_EQ(update_expander_snippet(wd, b, "/new one", "P", "general", true, true, std::nullopt).error(),
              "A trigger is one word, like /so. Spaces stop it from expanding.");
    // The first shortcut was disabled above, yet its spoken name still counts as used.
    EXPECT_EQ(update_expander_snippet(wd, b, "/b", "P", "general", true, true, "normal exam").error(),
              "The spoken name \"normal exam\" is already used by /a. Pick a different name.");
    EXPECT_EQ(update_expander_snippet(wd, "nope", "/x", "X", "general", true, true, std::nullopt).error(),
              "Snippet not found: nope");
    EXPECT_EQ(update_expander_snippet(wd, b, "/a", "P", "general", true, true, std::nullopt).error(),
              "Failed to update snippet: Query error: UNIQUE constraint failed: expander_snippets.trigger");
    // None of the four refused updates left a trace: the second row still has its trigger, and its
    // name "plan" survived the null passed in the accepted update.
    EXPECT_EQ(rows(), (std::vector<std::string>{"/a|Normal Exam|0", "/old one|plan|1"}));

    // null keeps the stored name unchecked, even when another shortcut now shares it.
    store.exec("UPDATE expander_snippets SET spoken_name = 'normal exam' WHERE id = '" + b + "'");
    EXPECT_TRUE(update_expander_snippet(wd, b, "/b", "P", "general", true, true, std::nullopt));
    EXPECT_EQ(store.texts("SELECT spoken_name FROM expander_snippets WHERE id = '" + b + "'").at(0), "normal exam");
}

TEST_F(SnippetCommands, DeleteListAndAnEmptyCell) {
    ASSERT_TRUE(add("/b"));
    ASSERT_TRUE(add("/a"));
    auto list = get_expander_snippets(store.with_database());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].at("trigger"), "/a");
    // Deleting an unknown id is a successful reply holding false, unlike an update of an unknown
    // id, which is an error.
    EXPECT_EQ(delete_expander_snippet(store.with_database(), id_of("/a")).value(), true);
    EXPECT_EQ(delete_expander_snippet(store.with_database(), "unknown").value(), false);
    EXPECT_EQ(triggers(), std::vector<std::string>{"/b"});

    // From here the cell holds no database. Even the calls with an empty list must report that, so
    // the check comes before any shortcut for having nothing to do.
    store.close();
    const auto wd = store.with_database();
    for (const auto& reply : {get_expander_snippets(wd), add("/c"), delete_expander_snippet(wd, "x"),
                              update_expander_snippet(wd, "x", "/x", "X", "g", true, true, std::nullopt),
                              import_expander_snippets(wd, json::array()), seed_preloaded_snippets(wd, "general", json::array()),
                              batch_add_expander_snippets(wd, json::array())}) {
        EXPECT_EQ(reply.error(), "Database not initialized");
    }
}

TEST_F(SnippetCommands, RowReadersRefuseTheWholeList) {
    // Record numbers in the messages count from 1. The first case has a good record ahead of the
    // bad one, and the later check for no triggers proves that it was not stored either.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"trigger": "/a", "expansion": "A"}, {"expansion": "B"}])", "shortcut 2: `trigger` is missing"},
        {R"([{"trigger": "/a", "expansion": "A", "enabled": null}])", "shortcut 1: `enabled` must be a boolean"},
        {R"([["/a"]])", "shortcut 1: a list of 2 to 6 values was expected, not 1"},
        {R"([["/a", "A", "c", true, true, "", 7]])", "shortcut 1: a list of 2 to 6 values was expected, not 7"},
        {R"([["/a", 5]])", "shortcut 1: `expansion` must be a string"},
        {R"(["/a"])", "shortcut 1: an object or a list of values was expected"},
    };
    for (const auto& [rows_text, error] : cases) {
        auto reply = import_expander_snippets(store.with_database(),
                                              base::parse_strict_json(rows_text).value());
        EXPECT_EQ(reply.error(), "invalid args `snippets` for command `import_expander_snippets`: " + error);
    }
    EXPECT_FALSE(
        base::parse_strict_json(R"([{"trigger": "/a", "trigger": "/b", "expansion": "A"}])"))
        << "a key given twice is refused by the request's reader";
    // Seeding requires a category, so its shortest row has three values where import accepts two.
    auto batch = seed_preloaded_snippets(store.with_database(), "general", json::parse(R"([["/a", "A"]])"));
    EXPECT_EQ(batch.error(),
              "invalid args `snippets` for command `seed_preloaded_snippets`: shortcut 1: a list of 3 to 5 values was "
              "expected, not 2");
    EXPECT_EQ(batch_add_expander_snippets(store.with_database(), json::parse(R"([{"trigger": "/a", "expansion": "A"}])"))
                  .error(),
              "invalid args `snippets` for command `batch_add_expander_snippets`: shortcut 1: `category` is missing");
    EXPECT_TRUE(triggers().empty());
    // Rows may be lists of different lengths in one call. The two-value row falls back to enabled
    // with an empty spoken name, while the six-value row sets both.
    auto arrays = import_expander_snippets(store.with_database(), json::parse(R"([["/x", "X"], ["/y", "Y", "c", false, false, "why"]])"));
    ASSERT_TRUE(arrays) << arrays.error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"/x||1", "/y|why|0"}));
}

TEST_F(SnippetCommands, ImportCounts) {
    ASSERT_TRUE(add("/taken", "sign off"));
    // The twelve records split into 6 added, 2 duplicates ("/taken" and the second "/twice") and 4
    // invalid (the inner space, "#tag", the empty expansion and the blank trigger). A clashing
    // name does not cost the shortcut: "/dropped" and "/plan2" are added without one. "plan" is
    // taken by "/off" although that record is disabled.
    const json file = json::parse(R"([
        {"trigger": "/taken", "expansion": "again"},
        {"trigger": " /free ", "expansion": "Free", "unknown": 1},
        {"trigger": "/twice", "expansion": "1"},
        {"trigger": "/twice", "expansion": "2"},
        {"trigger": "/bad one", "expansion": "x"},
        {"trigger": "/hash", "expansion": "x", "spoken_name": "#tag"},
        {"trigger": "/empty", "expansion": ""},
        {"trigger": "   ", "expansion": "blank trigger"},
        {"trigger": "/dropped", "expansion": "D", "spoken_name": "Sign-Off"},
        {"trigger": "/insert", "expansion": "I", "spoken_name": "insert"},
        {"trigger": "/off", "expansion": "O", "enabled": false, "spoken_name": "plan"},
        {"trigger": "/plan2", "expansion": "P", "spoken_name": "PLAN!"}
    ])");
    auto reply = import_expander_snippets(store.with_database(), file);
    ASSERT_TRUE(reply) << reply.error();
    // Only two of the four invalid records appear under rejected; the empty expansion and the
    // blank trigger are counted without a reason. "insert" cleans to an empty name and is not
    // counted as dropped.
    EXPECT_EQ(reply->dump(),
              R"({"added":6,"duplicates":2,"invalid":4,"spoken_names_dropped":2,"rejected":[)"
              R"({"trigger":"/bad one","reason":"A trigger is one word, like /so. Spaces stop it from expanding."},)"
              R"({"trigger":"/hash","reason":"Say words here, not the trigger. For example: sign off."}]})");
    // Import trims the trigger, so " /free " is stored as "/free", whereas a single add keeps the
    // spaces.
    EXPECT_EQ(rows(), (std::vector<std::string>{"/dropped||1", "/free||1", "/insert||1", "/off|plan|0", "/plan2||1",
                                                "/taken|sign off|1", "/twice||1"}));

    auto again = import_expander_snippets(store.with_database(), file);
    EXPECT_EQ(again->at("added"), 0);
    EXPECT_EQ(import_expander_snippets(store.with_database(), json::array())->dump(),
              R"({"added":0,"duplicates":0,"invalid":0,"spoken_names_dropped":0,"rejected":[]})");
}

TEST_F(SnippetCommands, ImportFailingOnTheLastRecordLeavesNothing) {
    fail_inserts_of("/last");
    auto reply = import_expander_snippets(
        store.with_database(), json::parse(R"([["/one", "1"], ["/two", "2"], ["/last", "3"]])"));
    // The first two inserts had succeeded before the third failed, so an empty table shows that
    // the whole import is one transaction.
    EXPECT_EQ(reply.error(), "Failed to import shortcuts: Query error: forced failure");
    EXPECT_TRUE(triggers().empty());
}

class Seeding : public SnippetCommands {
protected:
    // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and 0 is
    // returned to keep the caller running.
    std::uint64_t seed(const std::string& set) {
        auto reply = seed_preloaded_snippets(store.with_database(), set, testing::starter_shortcuts(set));
        EXPECT_TRUE(reply) << reply.error();
        return reply ? reply->get<std::uint64_t>() : 0;
    }
    // The condition is pasted into the SQL; the default "1" is true for every row and so counts
    // all shortcut marks.
    std::int64_t marks(const std::string& where = "1") {
        return store.count("SELECT COUNT(*) FROM preload_seeded WHERE kind = 'shortcut' AND " + where);
    }
};

TEST_F(Seeding, FirstStartRestartAndTheUsersChanges) {
    EXPECT_EQ(seed("general"), 5u);
    EXPECT_EQ(seed("healthcare"), 7u);
    EXPECT_EQ(triggers().size(), 12u);
    EXPECT_EQ(marks("snippet_id IS NOT NULL"), 12);
    EXPECT_EQ(store.texts("SELECT spoken_name FROM expander_snippets WHERE category = 'medical' ORDER BY trigger"),
              (std::vector<std::string>{"date of service", "history of present illness", "physical exam",
                                        "review of systems", "prescription", "soap note", "vitals"}));
    // Each mark remembers the expansion and spoken name as they were seeded, so right after
    // seeding all twelve agree with the live rows.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM preload_seeded p JOIN expander_snippets s ON s.id = p.snippet_id "
                          "WHERE s.expansion = p.seeded_expansion AND s.spoken_name = p.seeded_spoken_name"),
              12);

    // One seeded shortcut is deleted and another edited. The next start must neither bring back
    // the first nor overwrite the second, which is why the marks outlive the rows and still number
    // 12.
    store.exec("DELETE FROM expander_snippets WHERE trigger = '/ty'");
    store.exec("UPDATE expander_snippets SET expansion = 'Mine' WHERE trigger = '/sig'");
    EXPECT_EQ(seed("general"), 0u);
    EXPECT_EQ(seed("healthcare"), 0u);
    EXPECT_EQ(store.texts("SELECT expansion FROM expander_snippets WHERE trigger IN ('/ty', '/sig')"),
              std::vector<std::string>{"Mine"});
    EXPECT_EQ(marks(), 12);
}

TEST_F(Seeding, UpgradeForeignTriggerAndRefusedRows) {
    // A row in category "general" with no marks makes the set count as already seeded. Its five
    // marks are written with null details and no shortcut is added. Below, a row in "personal"
    // does not have that effect.
    store.exec("INSERT INTO expander_snippets (id, trigger, expansion, category, created_at) VALUES "
               "('u', '/sig', 'Old', 'general', 'then')");
    EXPECT_EQ(seed("general"), 0u) << "an earlier version seeded this set";
    EXPECT_EQ(marks("snippet_id IS NULL AND seeded_expansion IS NULL AND seeded_spoken_name IS NULL"), 5);
    EXPECT_EQ(triggers(), std::vector<std::string>{"/sig"});

    // A second database is needed because the first one now holds marks for this set.
    testing::ShortcutDatabase fresh;
    fresh.exec("INSERT INTO expander_snippets (id, trigger, expansion, category, created_at) VALUES "
               "('p', '/today', 'Mine', 'personal', 'then')");
    // Seven rows go in: five starters, one with a bad trigger and a second "/sig". "/today"
    // belongs to the user already, so four are added. Five marks result, since "/today" gets one
    // without an id, the bad row gets none and both "/sig" rows share one.
    auto rows = testing::starter_shortcuts("general");
    rows.push_back({{"trigger", "/two words"}, {"expansion", "x"}, {"category", "general"}});
    rows.push_back({{"trigger", "/sig"}, {"expansion", "dup"}, {"category", "general"}});
    const mt::testing::TemporaryFolder logs;
    std::uint64_t added = 0;
    {
        // The log is read inside this block, while the capture is still alive; the count is
        // declared outside so that it can be checked afterwards.
        const mt::testing::LogCapture log(logs.path() / "log");
        added = seed_preloaded_snippets(fresh.with_database(), "general", rows).value().get<std::uint64_t>();
        // Two headers gave the log target one name; the refusal was logged under the expander's.
        EXPECT_TRUE(std::ranges::any_of(log.lines(), [](const std::string& line) {
            return line.ends_with(" marrowtindle_lib::commands::expander] Shortcut \"/two words\" not added: A "
                                  "trigger is one word, like /so. Spaces stop it from expanding.");
        })) << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(added, 4u);
    EXPECT_EQ(fresh.texts("SELECT expansion FROM expander_snippets WHERE trigger = '/today'").at(0), "Mine");
    EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM preload_seeded WHERE key = '/today' AND snippet_id IS NULL"), 1);
    EXPECT_EQ(fresh.count("SELECT COUNT(*) FROM preload_seeded"), 5) << "no mark for the refused row";
    // The mark keeps the text of the first "/sig", not "dup" from the repeat.
    EXPECT_EQ(fresh.texts("SELECT seeded_expansion FROM preload_seeded WHERE key = '/sig'").at(0),
              testing::starter_expansion("general", "/sig"));
}

TEST_F(Seeding, ADroppedSpokenNameAndAMidLoopFailure) {
    ASSERT_TRUE(add("/mine", "Vitals"));
    // "/vitals" is still added although "/mine" holds its spoken name. It loses only the name, and
    // the mark records the empty name actually stored, not the one offered.
    EXPECT_EQ(seed("healthcare"), 7u);
    EXPECT_EQ(store.texts("SELECT seeded_spoken_name FROM preload_seeded WHERE key = '/vitals'").at(0), "");
    EXPECT_EQ(seed_preloaded_snippets(store.with_database(), "empty", json::array()).value(), 0);

    testing::ShortcutDatabase failing;
    failing.exec("CREATE TRIGGER forced_failure BEFORE INSERT ON expander_snippets WHEN NEW.trigger = '/fup' "
                 "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    auto reply = seed_preloaded_snippets(failing.with_database(), "general", testing::starter_shortcuts("general"));
    EXPECT_EQ(reply.error(), "Failed to load shortcuts: Query error: forced failure");
    EXPECT_EQ(failing.count("SELECT COUNT(*) FROM expander_snippets"), 0);
    // Marks must roll back together with the rows; a mark left behind would stop its shortcut from
    // being added on the next start.
    EXPECT_EQ(failing.count("SELECT COUNT(*) FROM preload_seeded"), 0);
}

TEST_F(SnippetCommands, BatchAddition) {
    ASSERT_TRUE(add("/taken", "plan"));
    // Only "/bad one" is left out of the count, giving 6 of 7. The "/taken" row stays unchanged,
    // yet the name it offered, "brand new", counts as used, so "/a" is stored without it. "/b" and
    // "/d" lose their names to "plan" and "fresh". Unlike import, the spaces around "/spaced" are
    // kept.
    const json batch = json::parse(R"([
        ["/taken", "new", "c", true, "brand new"],
        ["/a", "A", "c", true, "Brand-New"],
        ["/b", "B", "c", true, "PLAN"],
        [" /spaced ", "S", "c"],
        ["/bad one", "X", "c"],
        {"trigger": "/c", "expansion": "C", "category": "c", "spoken_name": "fresh"},
        ["/d", "D", "c", true, "fresh!"]
    ])");
    auto reply = batch_add_expander_snippets(store.with_database(), batch);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, 6) << "the taken trigger's statement ran and counts";
    EXPECT_EQ(rows(), (std::vector<std::string>{" /spaced ||1", "/a||1", "/b||1", "/c|fresh|1", "/d||1",
                                                "/taken|plan|1"}));
    EXPECT_EQ(batch_add_expander_snippets(store.with_database(), json::array()).value(), 0);
}

// The page's calls reach the bodies through the command table, the row lists as JSON values.
TEST(ShortcutDispatch, CommandsRunOnTheProgramsDatabase) {
    // Declared before the app so that it is destroyed after it, keeping the folder in place while
    // the app exists.
    testing::TemporaryFolder root;
    testing::SimApp sim{root.path()};
    auto opened = services::open_database_file((root.path() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(opened);
    // Puts the opened database into the app's own slot, which is where commands sent through the
    // table find it.
    sim.app.state->database->with([&](std::shared_ptr<services::Database>& slot) { slot = *opened; });
    // Sends one request as the page would and waits for its reply, so each call has finished
    // before the next begins.
    const auto call = [&](std::string name, json args) {
        auto [reply, answer] = platform::web::InvokeReply::make_waitable();
        EXPECT_TRUE(
            program::handle_invoke(sim.app, command_table(),
                                   {std::move(name), std::move(args), "main", std::move(reply)}));
        return answer.get();
    };
    auto seeded = call("seed_preloaded_snippets", {{"setName", "general"}, {"snippets", testing::starter_shortcuts("general")}});
    ASSERT_TRUE(seeded) << seeded.error();
    auto imported = call("import_expander_snippets", {{"snippets", json::parse(R"([["/x", "X"]])")}});
    ASSERT_TRUE(imported) << imported.error();
    auto listed = call("get_expander_snippets", json::object());
    ASSERT_TRUE(listed) << listed.error();
    // The search includes the quotes, so it matches the whole value "/x" and not a longer trigger
    // starting the same way. Finding both triggers shows that seeding, import and listing worked
    // on one database.
    EXPECT_NE(listed->dump().find("\"/x\""), std::string::npos);
    EXPECT_NE(listed->dump().find("\"/today\""), std::string::npos);
}

}  // namespace
}  // namespace mt::commands
