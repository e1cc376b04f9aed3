#pragma once
// A real database file for the shortcut tests, reached the way command bodies reach the
// program's cell (a lock and a connection), and the starter shortcuts the pages send.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/database/database.h"
#include "services/history/database_access.h"
#include "support/test_files.h"

namespace mt::testing {

class ShortcutDatabase {
public:
    ShortcutDatabase();

    services::Database& db() { return *database_; }
    // The cell as a body sees it; `close()` empties it.
    services::WithDatabase with_database();
    void close() { database_.reset(); }

    void exec(const std::string& sql);
    // Column 0 of every row, as text.
    std::vector<std::string> texts(const std::string& sql);
    std::int64_t count(const std::string& sql);

private:
    TemporaryFolder folder_;
    std::shared_ptr<services::Database> database_;
    std::mutex mutex_;
};

// The "general" or "healthcare" rows of resources/shortcuts/starter_shortcuts.json.
nlohmann::json starter_shortcuts(const std::string& set_name);
// The expansion of one starter shortcut.
std::string starter_expansion(const std::string& set_name, const std::string& trigger);

}  // namespace mt::testing
