#pragma once
// The error replies of the dictionary operations: the operation's own words before the
// database's error text, and the reply for an empty database cell.

#include "services/database/database.h"
#include "services/database/database_error.h"

#include <expected>
#include <string>
#include <string_view>

namespace mt::services::dictionary {

inline std::unexpected<std::string> failure(std::string_view prefix, const DatabaseError& error) {
    return std::unexpected(std::string(prefix) + error.text());
}

inline std::unexpected<std::string> failure(std::string_view prefix, std::string_view text) {
    return std::unexpected(std::string(prefix) + std::string(text));
}

inline std::unexpected<std::string> database_not_initialized() {
    return std::unexpected(std::string(kDatabaseNotInitialized));
}

// Runs `work(Database&)` (answering expected<T, std::string>) under the database lock;
// "Database not initialized" for an empty cell.
template <class Work>
auto with_open_database(const WithDatabase& with_database, Work&& work)
    -> decltype(work(std::declval<Database&>())) {
    auto result = query_database(with_database, std::forward<Work>(work));
    if (!result) return database_not_initialized();
    return std::move(*result);
}

}  // namespace mt::services::dictionary
