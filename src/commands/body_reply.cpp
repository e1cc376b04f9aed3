#include "commands/body_reply.h"

#include "platform/web/invoke_call.h"
#include "services/database/database.h"

namespace mt::commands {

BodyReply json_text_reply(const std::string& json_text) {
    // The writers produce valid JSON for every record; a parse failure would be a writer bug,
    // reported rather than thrown across the dispatch.
    auto value = nlohmann::ordered_json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected(std::string("Could not write the reply."));
    return value;
}

BodyReply passed_through_reply(std::string json_text) {
    return platform::web::preserialized_json(std::move(json_text));
}

std::unexpected<std::string> database_failure(std::string_view prefix,
                                              const services::DatabaseError& error) {
    return std::unexpected(std::string(prefix) + error.text());
}

std::unexpected<std::string> database_not_initialized() {
    return std::unexpected(std::string(services::kDatabaseNotInitialized));
}

}  // namespace mt::commands
