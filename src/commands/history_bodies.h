#pragma once
// The bodies of the history commands. Each takes the open connection from a caller that holds
// the database lock for the whole body (null when the slot is empty) and the decoded arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/body_reply.h"
#include "platform/known_folders.h"

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::commands {

// `record`: a transcription record as an object or as an array of its values.
BodyReply save_transcription(services::Database* database, const nlohmann::json& record);
BodyReply get_transcription_history(services::Database* database,
                                    std::optional<std::int32_t> limit);
BodyReply search_transcriptions(services::Database* database, const std::string& query,
                                std::optional<std::int32_t> limit);
BodyReply toggle_favorite(services::Database* database, const std::string& id);
BodyReply delete_transcription(services::Database* database, const std::string& id);
BodyReply update_transcription_text(services::Database* database, const std::string& id,
                                    const std::string& text);
BodyReply delete_multiple_transcriptions(services::Database* database,
                                         const std::vector<std::string>& ids);

// Takes no database lock.
BodyReply write_export_file(const platform::KnownFolders& folders, const std::string& path,
                            const std::string& content);

}  // namespace mt::commands
