#pragma once
// The bodies of the history commands, each with the decoded arguments and the way to the
// database (held only for the command's statements; see WithDatabase).

#include "commands/body_reply.h"
#include "platform/known_folders.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mt::commands {

// `record`: a transcription record as an object or as an array of its values.
BodyReply save_transcription(const WithDatabase& with_database, const nlohmann::json& record);
// With `reply_ahead`, a long list's front goes there while the rest is written; the reply then
// holds the rest.
BodyReply get_transcription_history(const WithDatabase& with_database,
                                    std::optional<std::int32_t> limit,
                                    const std::function<void(std::string)>& reply_ahead = {});
BodyReply search_transcriptions(const WithDatabase& with_database, const std::string& query,
                                std::optional<std::int32_t> limit);
BodyReply toggle_favorite(const WithDatabase& with_database, const std::string& id);
BodyReply delete_transcription(const WithDatabase& with_database, const std::string& id);
BodyReply update_transcription_text(const WithDatabase& with_database, const std::string& id,
                                    const std::string& text);
BodyReply delete_multiple_transcriptions(const WithDatabase& with_database,
                                         const std::vector<std::string>& ids);

// Takes no database lock.
BodyReply write_export_file(const platform::KnownFolders& folders, const std::string& path,
                            const std::string& content);

}  // namespace mt::commands
