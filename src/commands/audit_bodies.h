#pragma once
// The bodies of the audit commands. All statements of one reply run under one hold of the
// database lock (see WithDatabase), so the totals and the chain verdict agree; none writes.
// Database failures answer the database error's own text ("Query error: ...").

#include "commands/body_reply.h"

#include <cstdint>
#include <optional>

namespace mt::commands {

// The newest entries in display form: `limit` of them, 200 when absent, all when negative.
BodyReply get_audit_log(const WithDatabase& with_database, std::optional<std::int64_t> limit);
// The same with the export's limit of 100000.
BodyReply export_audit_log(const WithDatabase& with_database);
BodyReply get_audit_stats(const WithDatabase& with_database);
// A broken chain is an answer (false), not an error.
BodyReply verify_audit_chain(const WithDatabase& with_database);

}  // namespace mt::commands
