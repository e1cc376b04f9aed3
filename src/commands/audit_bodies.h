#pragma once
// The bodies of the audit commands. Each takes the open connection from a caller that holds the
// database lock for its whole statement sequence (null when the slot is empty); none writes.
// Database failures answer the database error's own text ("Query error: ...").

#include <cstdint>
#include <optional>

#include "commands/body_reply.h"

namespace mt::services {
class Database;
}  // namespace mt::services

namespace mt::commands {

// The newest entries in display form: `limit` of them, 200 when absent, all when negative.
BodyReply get_audit_log(services::Database* database, std::optional<std::int64_t> limit);
// The same with the export's limit of 100000.
BodyReply export_audit_log(services::Database* database);
BodyReply get_audit_stats(services::Database* database);
// A broken chain is an answer (false), not an error.
BodyReply verify_audit_chain(services::Database* database);

}  // namespace mt::commands
