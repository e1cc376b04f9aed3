#pragma once
// A real database file for the pack tests, reached through a cell lock of the test's own, with
// the change signals recorded in the order they come (and whether the lock was held), and
// helpers that write pack files.

#include "services/database/database.h"
#include "services/packs/pack_links.h"
#include "support/test_files.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::services::packs::testing {

class PackDatabase {
  public:
    PackDatabase();

    Database& db() { return *database; }
    WithDatabase with_database();
    PackLinks links();

    // Fixed test SQL; fails the test on error.
    void exec(const std::string& sql);
    std::int64_t integer(const std::string& sql);
    // Column 0 of every row as text.
    std::vector<std::string> texts(const std::string& sql);
    // A user term (no pack) in `set`, with alternatives.
    void add_user_term(const std::string& term, const std::vector<std::string>& alternatives = {},
                       const std::string& set = "");
    void add_user_shortcut(const std::string& trigger, const std::string& spoken_name = "");

    std::vector<std::string> signals() const;

    mt::testing::TemporaryFolder folder;
    std::shared_ptr<Database> database;
    bool expander_running = false;
    bool open = true;  // false: the cell is empty

  private:
    void signal(std::string name);

    std::mutex cell_lock_;
    std::atomic<bool> held_{false};
    mutable std::mutex signals_lock_;
    std::vector<std::string> signals_;
};

// A pack file's text from its members (format and version added unless given).
std::string pack_json(nlohmann::ordered_json members);

// Writes `text` to `folder/name` and answers the path.
std::filesystem::path write_pack(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& text);

}  // namespace mt::services::packs::testing
