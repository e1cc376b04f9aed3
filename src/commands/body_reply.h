#pragma once
// What a command body answers: its value as JSON with the record keys in field order, or the
// user-facing error text. The same type as the command table's result.

#include "services/database/database_error.h"
#include "services/history/database_access.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace mt::commands {

// Bodies reach the database through its cell's lock, held only for their statements; they write
// their reply after the lock is released. A full list of the history is the exception: it is
// written while its rows are read, so that it is never held as records and as text at once.
using services::DatabaseWork;
using services::query_database;
using services::WithDatabase;

using BodyReply = std::expected<nlohmann::ordered_json, std::string>;

// The reply of a JSON text written by a record writer.
BodyReply json_text_reply(const std::string& json_text);

// A long JSON text (a full list) as the reply, sent to the page as it stands: never parsed back
// into a tree, never copied.
BodyReply passed_through_reply(std::string json_text);

// The command's own words before the database's error text: "Failed to get history: {}".
std::unexpected<std::string> database_failure(std::string_view prefix,
                                              const services::DatabaseError& error);

// "Database not initialized".
std::unexpected<std::string> database_not_initialized();

// The reply to a query made with query_database: "Database not initialized" for an empty slot,
// `failure` before the database's error text, otherwise `reply(value)` (`reply()` for a query
// without a value).
template <class Value, class Reply>
BodyReply reply_to(const std::optional<std::expected<Value, services::DatabaseError>>& result,
                   std::string_view failure, Reply&& reply) {
    if (!result) return database_not_initialized();
    if (!*result) return database_failure(failure, result->error());
    if constexpr (std::is_void_v<Value>) {
        return reply();
    } else {
        return reply(**result);
    }
}

// The same for a plain value (a flag, a count) that is its own reply; null for no value.
template <class Value>
BodyReply reply_to(const std::optional<std::expected<Value, services::DatabaseError>>& result,
                   std::string_view failure) {
    if constexpr (std::is_void_v<Value>) {
        return reply_to(result, failure, []() -> BodyReply { return nullptr; });
    } else {
        return reply_to(result, failure, [](const Value& value) -> BodyReply { return value; });
    }
}

// A value written as JSON text by `write(out, value)`.
template <class Write>
auto written_reply(Write&& write) {
    return [write = std::forward<Write>(write)](const auto& value) -> BodyReply {
        std::string out;
        write(out, value);
        return json_text_reply(out);
    };
}

}  // namespace mt::commands
