#pragma once
// The edition an audit entry names. An engine start gives it explicitly, and that choice
// becomes the current edition that later takes and file imports write.

#include <string>
#include <string_view>

namespace mt::services {

// The edition last given explicitly to an audit entry, "general" until one is.
std::string current_edition();

// Trims the edition; an empty one or "auto" (any case) gives the current edition, anything
// else becomes the current edition and is returned.
std::string resolve_audit_edition(std::string_view edition);

// Forgets the current edition (tests start from "general").
void reset_current_edition_for_tests();

}  // namespace mt::services
