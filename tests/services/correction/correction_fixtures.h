#pragma once
// What the correction tests share: small fixture word lists and edition term lists (installed
// before any test reads a list, so no test depends on the shipped lists), and a real SQLite
// dictionary behind the correction stages' store.

#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

#include "services/correction/correction_pair.h"
#include "services/correction/database_correction_store.h"
#include "services/database/database.h"
#include "services/database/stored_records.h"

namespace mt::services::correction {

inline void PrintTo(const CorrectionPair& pair, std::ostream* out) { *out << '{' << pair.from << " -> " << pair.to << '}'; }

}  // namespace mt::services::correction

namespace mt::services::correction::testing {

// The fixture lists are installed by a static initialiser of correction_fixtures.cpp; tests call
// this to make sure the lists they rely on are in place.
void expect_fixture_lists();

// A user's own dictionary row (id "user-" and the term).
DictionaryTerm user_row(std::string term, std::vector<std::string> alternatives = {});
// A built-in row of the edition with its stable id.
DictionaryTerm built_in_row(std::string term, std::vector<std::string> alternatives = {},
                            std::string edition = "healthcare", bool user_modified = false);

// Every log line (all levels) written while `run` runs.
std::string capture_log(const std::function<void()>& run);

class FixtureDatabase {
public:
    FixtureDatabase();

    Database& db() { return *database_; }
    CorrectionStore& store() { return store_; }

    // A built-in row of the edition, with its stable id.
    std::string add_built_in(const std::string& term, const std::vector<std::string>& alternatives,
                             const std::string& edition, bool user_modified = false,
                             const std::string& specialty = "general");
    // A user row; returns its id.
    std::string add_user_term(const std::string& term, const std::vector<std::string>& alternatives,
                              const std::string& category = "general", bool use_in_prompt = false,
                              const std::string& vocab_set = "");
    // `updated_at` orders the learning state: the most recent target first.
    void add_candidate(const std::string& original, const std::string& corrected, int count,
                       const std::string& updated_at = "2026-01-01T00:00:00+00:00");
    void exec(const std::string& sql);
    // Empties the slot: every read then fails as with no open database.
    void close();

private:
    std::mutex mutex_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<Database> slot_;
    DatabaseCorrectionStore store_;
    int next_user_id_ = 1;
};

}  // namespace mt::services::correction::testing
