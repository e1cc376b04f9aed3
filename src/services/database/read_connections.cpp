/*
 * Keeps a pool of read-only connections to one file, so that reads can run beside the writer.
 * with_reader takes a free connection or opens one, runs the work and puts the connection back;
 * reading_database turns to the writer when that returns false. The mutex guards the file name,
 * the clock and the free list, and is not held while the work runs.
 */
#include "services/database/read_connections.h"

#include "base/logging.h"

#include <utility>

namespace mt::services {

void ReadConnections::open(std::string file, Database::Clock clock) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    clock_ = std::move(clock);
    free_.clear();
}

std::shared_ptr<Database> ReadConnections::take_free() {
    std::string file;
    Database::Clock clock;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            auto reader = std::move(free_.back());
            free_.pop_back();
            return reader;
        }
        // No file has been named, so no reader is offered.
        if (file_.empty()) return nullptr;
        file = file_;
        clock = clock_;
    }
    // Opened outside the lock: another read takes a free connection meanwhile.
    auto opened = Database::connect(file, Database::Access::ReadOnly);
    if (!opened) {
        log::warn(kDatabaseLogTarget, "A read connection did not open: {}", opened.error().text());
        return nullptr;
    }
    (*opened)->set_clock(std::move(clock));
    return std::move(*opened);
}

bool ReadConnections::with_reader(const DatabaseWork& work) {
    auto reader = take_free();
    if (!reader) return false;
    {
        // Rolled back, not committed: the work has only read.
        auto snapshot = Transaction::begin(*reader);
        work(reader.get());
    }
    // The snapshot has ended with the block above, so the next user can begin its own.
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(reader));
    return true;
}

WithDatabase reading_database(DatabaseCellHandle writer, std::shared_ptr<ReadConnections> readers) {
    return [writer = std::move(writer), readers = std::move(readers)](const DatabaseWork& work) {
        if (readers && readers->with_reader(work)) return;
        // With neither a reader nor a writer, the work still runs, on a null database.
        if (!writer) return work(nullptr);
        writer->with([&](std::shared_ptr<Database>& database) { work(database.get()); });
    };
}

}  // namespace mt::services
