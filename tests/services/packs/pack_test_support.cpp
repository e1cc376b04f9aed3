/*
 * Gives the pack tests a database file in a temporary folder and the callbacks through which the
 * code under test reaches it. Work handed to the database callback runs under the cell lock with
 * held_ set, and signal() reads held_ to mark each signal it records. The SQL helpers go straight
 * to the database without that lock, so a test can still look at the rows while `open` is false.
 */
#include "pack_test_support.h"

#include "services/database/statement.h"

namespace mt::services::packs::testing {

PackDatabase::PackDatabase() {
    auto opened = open_database_file((folder.path() / "marrowtindle.db").string(), false);
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
    // failed open is thrown instead.
    if (!opened) throw std::runtime_error(opened.error().text());
    database = *opened;
}

WithDatabase PackDatabase::with_database() {
    // The callback keeps `this`, so the PackDatabase must outlive it. The mutex is not recursive:
    // work must not call the callback again.
    return [this](const DatabaseWork& work) {
        std::lock_guard lock(cell_lock_);
        held_ = true;
        // With `open` false the work still runs, under the lock, but gets a null database.
        work(open ? database.get() : nullptr);
        held_ = false;
    };
}

PackLinks PackDatabase::links() {
    // Engine work is handed a null engine, and a reload is recorded without being carried out.
    return PackLinks{
        .dictionary =
            {
                .with_database = with_database(),
                .with_engine = [](const dictionary::EngineWork& work) { work(nullptr); },
                .vocab_sets_changed = [this] { signal("vocab-sets-changed"); },
            },
        .packs_changed = [this] { signal("packs-changed"); },
        .expander_running = [this] { return expander_running; },
        .reload_expander = [this](Database&) { signal("reload-expander"); },
    };
}

void PackDatabase::signal(std::string name) {
    // For example, "reload-expander" sent from inside database work is stored as "reload-expander
    // (under the database lock)". The flag is needed because signal() cannot take cell_lock_
    // itself when the same thread already holds it.
    if (held_) name += " (under the database lock)";
    std::lock_guard lock(signals_lock_);
    signals_.push_back(std::move(name));
}

std::vector<std::string> PackDatabase::signals() const {
    std::lock_guard lock(signals_lock_);
    return signals_;
}

void PackDatabase::exec(const std::string& sql) {
    auto done = database->execute_batch(sql.c_str());
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
}

std::int64_t PackDatabase::integer(const std::string& sql) {
    auto value = database->query_int64(sql);
    // The function returns a value, so it cannot use ASSERT; after a failed query the test goes on
    // with -1.
    EXPECT_TRUE(value) << sql;
    return value ? *value : -1;
}

std::vector<std::string> PackDatabase::texts(const std::string& sql) {
    auto values = database->query_text_values(sql);
    EXPECT_TRUE(values) << sql;
    return values ? *values : std::vector<std::string>{};
}

void PackDatabase::add_user_term(const std::string& term,
                                 const std::vector<std::string>& alternatives,
                                 const std::string& set) {
    // The counter is shared by the whole process, so the number in an id depends on which tests
    // ran before.
    static int next = 0;
    auto done = database->execute(
        "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty,\n"
        "    created_at, user_modified, vocab_set)\n"
        "VALUES (?1, ?2, ?3, 'general', 1, 'general', '2024-01-01T00:00:00+00:00', 0, ?4)",
        "user-" + std::to_string(++next), term, nlohmann::json(alternatives).dump(), set);
    ASSERT_TRUE(done) << done.error().text();
    if (!set.empty()) {
        // OR IGNORE lets several terms name the same set: a row that already exists stays as it
        // is.
        exec("INSERT OR IGNORE INTO vocab_sets (name, active, created_at) VALUES ('" + set +
             "', 1, '2024-01-01T00:00:00+00:00')");
    }
}

void PackDatabase::add_user_shortcut(const std::string& trigger, const std::string& spoken_name) {
    static int next = 0;
    auto done = database->execute(
        "INSERT INTO expander_snippets (id, trigger, expansion, category, case_sensitive, enabled,\n"
        "    created_at, spoken_name)\n"
        "VALUES (?1, ?2, 'Expansion', 'general', 1, 1, '2024-01-01T00:00:00+00:00', ?3)",
        "shortcut-" + std::to_string(++next), trigger, spoken_name);
    ASSERT_TRUE(done) << done.error().text();
}

std::string pack_json(nlohmann::ordered_json members) {
    nlohmann::ordered_json pack = {{"format", "marrowtindle-pack"}, {"version", 1}};
    // Assigning by key lets a test replace format or version with its own value; other members
    // follow in the order given.
    for (auto& [key, value] : members.items()) pack[key] = value;
    return pack.dump();
}

std::filesystem::path write_pack(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& text) {
    const auto path = folder / name;
    mt::testing::write_file(path, text);
    return path;
}

}  // namespace mt::services::packs::testing
