#pragma once
// A real, fully migrated database file for the voice-command tests, reached through a lock of
// the test's own as command bodies reach the program's cell.

#include "services/database/database.h"
#include "services/history/database_access.h"
#include "support/test_files.h"

#include <memory>
#include <mutex>
#include <string>

namespace mt::testing {

struct VoiceCommandTestDatabase {
    VoiceCommandTestDatabase();

    services::WithDatabase cell();
    // The cell as it is before the database is opened.
    static services::WithDatabase empty_cell();
    // A shortcut row with this trigger and spoken name.
    void add_shortcut(const std::string& trigger, const std::string& spoken_name,
                      bool enabled = true, const std::string& expansion = "text");
    std::int64_t rows(const std::string& table);

    TemporaryFolder folder;
    std::shared_ptr<services::Database> database;
    std::mutex lock;
};

}  // namespace mt::testing
