#pragma once
// The JSON replies of the audit commands: entries with their thirteen keys in record order (no
// `seq`), absent or non-finite numbers as null; and the audit view's totals.

#include "services/history/audit_queries.h"

#include <string>
#include <vector>

namespace mt::services {

void serialize_audit_entries(std::string& out, const std::vector<AuditEntry>& entries);
void write_audit_stats_json(std::string& out, const AuditStats& stats);

}  // namespace mt::services
