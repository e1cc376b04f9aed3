#pragma once
// A real database file for the dictionary tests, reached through a cell lock of the test's own
// that records when it is held; a speech engine that records the prompts it is handed; and the
// change signals, each noted with whether the database lock was held when it came. The
// binary's edition lists are small fixture lists installed before the first read.

#include "services/database/database.h"
#include "services/dictionary/dictionary_links.h"
#include "support/null_engine.h"
#include "support/test_files.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mt::services::dictionary::testing {

// The healthcare fixture list: the 20 podiatry prompt terms, two further podiatry rows, three
// cardiology rows (one a prompt term), two surgery rows and two general prompt rows.
inline constexpr std::size_t kHealthcareFixtureRows = 29;
inline constexpr std::size_t kLegalFixtureRows = 3;

class RecordingEngine final : public mt::testing::NullEngine {
  public:
    explicit RecordingEngine(const std::atomic<bool>& database_held) : NullEngine("recording"), held_(database_held) {}
    void set_prompt_terms(std::optional<std::string> terms) override {
        std::lock_guard lock(mutex_);
        prompts_.push_back(std::move(terms));
        handed_under_database_lock_ = handed_under_database_lock_ || held_.load();
    }
    bool supports_prompt() const override { return true; }
    std::vector<std::optional<std::string>> prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    bool handed_under_database_lock() const {
        std::lock_guard lock(mutex_);
        return handed_under_database_lock_;
    }

  private:
    const std::atomic<bool>& held_;
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> prompts_;
    bool handed_under_database_lock_ = false;
};

class DictionaryTest : public ::testing::Test {
  public:
    DictionaryTest();

    Database& db() { return *database; }
    // Fixed test SQL; fails the test on error.
    void exec(const std::string& sql);
    // The single text column of every row of `sql` (compose several with ||).
    std::vector<std::string> rows(const std::string& sql);
    std::int64_t integer(const std::string& sql);
    std::int64_t version() { return integer("SELECT version FROM dictionary_version"); }

    DictionaryLinks links();
    // The cell with no database open.
    DictionaryLinks closed_links();
    int signals() const { return signals_.load(); }
    bool signalled_under_database_lock() const { return signalled_under_lock_.load(); }

    mt::testing::TemporaryFolder folder;
    std::shared_ptr<Database> database;
    std::mutex cell_lock;
    std::atomic<bool> database_held{false};
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>(database_held);
    bool engine_loaded = true;

  private:
    std::atomic<int> signals_{0};
    std::atomic<bool> signalled_under_lock_{false};
};

// A row of a fixture list as JSON.
std::string fixture_row(const std::string& term, const std::vector<std::string>& alternatives,
                        const std::string& category, bool prompt, const std::string& specialty);

}  // namespace mt::services::dictionary::testing
