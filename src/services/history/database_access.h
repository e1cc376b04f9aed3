#pragma once
// How code outside the shell reaches the one database connection: through its cell's lock. The
// caller of a WithDatabase runs `work` while holding that lock, with the open connection, or
// with null when the cell is still empty. Holding the lock only for the statements (and not
// while a reply is written) keeps other database users waiting as briefly as possible.

#include <functional>
#include <optional>
#include <utility>

namespace mt::services {

class Database;

using DatabaseWork = std::function<void(Database*)>;
using WithDatabase = std::function<void(const DatabaseWork&)>;

// Runs `query(Database&)` under the lock; none when the cell is empty.
template <class Query>
auto query_database(const WithDatabase& with_database, Query&& query)
    -> std::optional<decltype(query(std::declval<Database&>()))> {
    std::optional<decltype(query(std::declval<Database&>()))> result;
    with_database([&](Database* database) {
        if (database != nullptr) result.emplace(query(*database));
    });
    return result;
}

}  // namespace mt::services
