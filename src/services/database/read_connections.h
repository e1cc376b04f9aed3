#pragma once
// Connections that only read the edition's database file, beside the one connection that writes.
// With the file in write-ahead-log mode, a read on one of them sees the last committed state and
// never takes the writer's lock: a long import or restore holds the writer for its whole
// transaction (all or nothing), and the pages' reads go on meanwhile.

#include "base/guarded.h"
#include "services/database/database.h"
#include "services/history/database_access.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mt::services {

class ReadConnections {
  public:
    // From now on, reads open connections to `file` (in write-ahead-log mode), each keeping
    // time by `clock`, the writer's.
    void open(std::string file, Database::Clock clock);

    // Runs `work` on a free read connection, opening one when every one is busy, inside one read
    // transaction so that the work sees one state of the file. False, and `work` not run, when
    // none is offered or none opens: the caller reads through the writer's connection.
    bool with_reader(const DatabaseWork& work);

  private:
    std::shared_ptr<Database> take_free();

    std::mutex mutex_;
    std::string file_;
    Database::Clock clock_;
    std::vector<std::shared_ptr<Database>> free_;
};

using DatabaseCellHandle = std::shared_ptr<base::Guarded<std::shared_ptr<Database>>>;

// The database as a command that only reads sees it: a read connection where the file offers
// them, else the writer's connection under its lock.
WithDatabase reading_database(DatabaseCellHandle writer, std::shared_ptr<ReadConnections> readers);

}  // namespace mt::services
