/*
 * Sets up fixed term lists, a lexicon and word checks for the dictionary tests and implements the
 * shared DictionaryTest helpers. The setup runs once during static initialisation, and each
 * DictionaryTest constructor checks its result before opening a database file in the test's
 * folder. The SQL helpers work on that database, and links() lends the same database and the
 * engine to the code under test through callbacks.
 */
#include "dictionary_fixture.h"

#include "services/database/learning_word_tests.h"
#include "services/dictionary/specialty_boost.h"
#include "services/terms/edition_term_lists.h"
#include "services/text/word_tests.h"
#include "services/text/word_lists.h"
#include "support/fixture_lexicon.h"

#include <nlohmann/json.hpp>

namespace mt::services::dictionary::testing {
namespace {

// Used by the installed lists and by fixture_row alike, so the field names in both stay the same.
nlohmann::json row(const std::string& term, const std::vector<std::string>& alternatives,
                   const std::string& category, bool prompt, const std::string& specialty) {
    return {{"term", term},
            {"alternatives", alternatives},
            {"category", category},
            {"use_in_prompt", prompt},
            {"specialty", specialty}};
}

std::string healthcare_fixture() {
    nlohmann::json rows = nlohmann::json::array();
    // Takes the terms from the shared constant, so a change to it reaches this list without an
    // edit here. They go in with use_in_prompt false.
    for (auto term : kPodiatryPromptTerms) rows.push_back(row(std::string(term), {}, "healthcare", false, "podiatry"));
    rows.push_back(row("hallux valgus", {"hallux valgas"}, "healthcare", false, "podiatry"));
    rows.push_back(row("plantar fascia", {}, "healthcare", false, "podiatry"));
    rows.push_back(row("tachycardia", {"tacky cardia"}, "healthcare", true, "cardiology"));
    rows.push_back(row("echocardiogram", {}, "healthcare", false, "cardiology"));
    rows.push_back(row("stent", {}, "healthcare", false, "cardiology"));
    rows.push_back(row("laparotomy", {}, "healthcare", true, "surgery"));
    rows.push_back(row("anastomosis", {}, "healthcare", false, "surgery"));
    rows.push_back(row("hypertension", {"hyper tension"}, "healthcare", true, "general"));
    rows.push_back(row("metoprolol", {"meto prolol"}, "healthcare", true, "general"));
    return rows.dump(2);
}

bool install_fixtures() {
    const bool lexicon = mt::test::install_fixture_lexicon();
    set_word_test_hooks({.is_english_word = text::is_english_word,
                         .is_caps_only_fix = text::is_caps_only_fix});
    const bool lists = terms::replace_edition_term_texts({
        .legal = nlohmann::json::array({row("habeas corpus", {"habeus corpus"}, "legal", true, "general"),
                                        row("voir dire", {"four dire"}, "legal", true, "general"),
                                        row("tort", {}, "legal", false, "general")})
                     .dump(2),
        .healthcare = healthcare_fixture(),
        .finance = nlohmann::json::array({row("GAAP", {"G.A.A.P."}, "finance", true, "general")}).dump(),
        .insurance = nlohmann::json::array({row("claim", {}, "insurance", true, "general")}).dump(),
        .retired = "{}",
    });
    // Both results are computed before they are combined, so a failed lexicon does not keep the
    // lists from being installed.
    return lexicon && lists;
}

// Keeps the result because no test is running yet that could report a failure; the constructor
// below does so.
const bool g_fixtures_installed = install_fixtures();

}  // namespace

std::string fixture_row(const std::string& term, const std::vector<std::string>& alternatives,
                        const std::string& category, bool prompt, const std::string& specialty) {
    return row(term, alternatives, category, prompt, specialty).dump();
}

// A constructor cannot use the fatal ASSERT macros, which return a value, so a failed open is
// recorded with ADD_FAILURE and database stays unset.
DictionaryTest::DictionaryTest() {
    EXPECT_TRUE(g_fixtures_installed);
    auto opened = open_database_file((folder.path() / "marrowtindle.db").string(), false);
    if (!opened) {
        ADD_FAILURE() << opened.error().text();
        return;
    }
    database = std::move(*opened);
}

void DictionaryTest::exec(const std::string& sql) {
    auto done = database->execute_batch(sql.c_str());
    // Ends only this helper; the calling test carries on after a failed statement.
    ASSERT_TRUE(done) << done.error().text() << "\n" << sql;
}

std::vector<std::string> DictionaryTest::rows(const std::string& sql) {
    auto values = database->query_text_values(sql);
    EXPECT_TRUE(values) << sql;
    return values ? *values : std::vector<std::string>{};
}

std::int64_t DictionaryTest::integer(const std::string& sql) {
    auto value = database->query_int64(sql);
    EXPECT_TRUE(value) << sql;
    // A failed query has already been recorded above, so -1 is just a filler that lets the test go
    // on.
    return value ? *value : -1;
}

// The callbacks capture this and must not outlive the fixture. with_database keeps cell_lock for
// the whole of work and sets database_held meanwhile, so a vocab_sets_changed call made from
// inside work is noted in signalled_under_lock_ as well as counted. The engine is passed as null
// until engine_loaded is set.
DictionaryLinks DictionaryTest::links() {
    return {
        .with_database =
            [this](const DatabaseWork& work) {
                std::lock_guard guard(cell_lock);
                database_held = true;
                work(database.get());
                database_held = false;
            },
        .with_engine = [this](const EngineWork& work) { work(engine_loaded ? engine.get() : nullptr); },
        .vocab_sets_changed =
            [this] {
                if (database_held) signalled_under_lock_ = true;
                ++signals_;
            },
    };
}

// Swaps only the database callback for one that passes null and takes no lock; the engine and the
// signal count work as in links().
DictionaryLinks DictionaryTest::closed_links() {
    DictionaryLinks closed = links();
    closed.with_database = [](const DatabaseWork& work) { work(nullptr); };
    return closed;
}

}  // namespace mt::services::dictionary::testing
