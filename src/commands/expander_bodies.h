#pragma once
// The bodies of the text shortcut commands: list, add, change, delete, import, seeding and
// batch addition. Each holds the database lock for its whole statement sequence.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/body_reply.h"

namespace mt::commands {

BodyReply get_expander_snippets(const WithDatabase& with_database);
BodyReply add_expander_snippet(const WithDatabase& with_database, const std::string& trigger,
                               const std::string& expansion, const std::string& category, bool case_sensitive,
                               const std::optional<std::string>& spoken_name);
BodyReply update_expander_snippet(const WithDatabase& with_database, const std::string& id,
                                  const std::string& trigger, const std::string& expansion,
                                  const std::string& category, bool case_sensitive, bool enabled,
                                  const std::optional<std::string>& spoken_name);
BodyReply delete_expander_snippet(const WithDatabase& with_database, const std::string& id);
// `snippets`: the rows as sent (objects, or arrays of their values), read before any work.
BodyReply import_expander_snippets(const WithDatabase& with_database, const nlohmann::json& snippets);
BodyReply seed_preloaded_snippets(const WithDatabase& with_database, const std::string& set_name,
                                  const nlohmann::json& snippets);
BodyReply batch_add_expander_snippets(const WithDatabase& with_database, const nlohmann::json& snippets);

}  // namespace mt::commands
