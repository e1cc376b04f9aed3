#pragma once
// The system-wide text expander of the running program: one per desktop, made at its first use
// over the desktop's text insertion, input source and keyboard layouts.

#include "services/shortcuts/global_expander.h"

#include <expected>
#include <string>

namespace mt::app {

// Null before the desktop exists.
services::shortcuts::GlobalExpander* program_global_expander();

// Reloads the running program's trigger table after the shortcuts changed outside the pages
// (a team pack imported or removed, a command import applied or undone). The caller holds the
// database lock. Before the desktop exists there is nothing to reload: the first start reads
// the table.
std::expected<void, std::string> reload_program_global_expander(services::Database& database);

}  // namespace mt::app
