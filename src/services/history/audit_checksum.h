#pragma once
// The chain checksum of an audit entry: SHA-256 over thirteen pieces joined by "|": the
// previous entry's checksum, then the entry's fields in record order without its own checksum.
// Entries already stored were hashed with exactly these text forms, so any change to a form
// breaks every existing chain.

#include "services/history/audit_entry.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services {

// The audio source as it enters the checksum: in double quotes, with backslash escapes for the
// quote, the backslash, tab, carriage return, line feed and NUL, and \u{hex} for every other
// control, non-printable character and combining mark.
std::string quote_audit_text(std::string_view text);

// "None", or "Some(" + the shortest round-trip decimal + ")": 3.0, 12.5, 1e16, 2.5e-5.
std::string audit_duration_text(std::optional<double> seconds);

// The thirteen pieces joined by "|", exactly as hashed.
std::string audit_checksum_input(std::string_view previous_checksum, const AuditEntry& entry);

// 64 lower-case hexadecimal digits of the SHA-256 of audit_checksum_input.
std::string audit_chain_checksum(std::string_view previous_checksum, const AuditEntry& entry);

}  // namespace mt::services
