#pragma once
// What a command body answers: its value as JSON with the record keys in field order, or the
// user-facing error text. The same type as the command table's result.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/database/database_error.h"

namespace mt::commands {

using BodyReply = std::expected<nlohmann::ordered_json, std::string>;

// The reply of a JSON text written by a record writer.
BodyReply json_text_reply(const std::string& json_text);

// The command's own words before the database's error text: "Failed to get history: {}".
std::unexpected<std::string> database_failure(std::string_view prefix,
                                              const services::DatabaseError& error);

// "Database not initialized".
std::unexpected<std::string> database_not_initialized();

}  // namespace mt::commands
