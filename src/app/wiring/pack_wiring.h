#pragma once
// The pack commands' links into the running program: the dictionary's links, the
// "packs-changed" event and the system-wide expander.

#include "commands/command.h"
#include "services/packs/pack_links.h"

namespace mt::commands {

// The links of the calling program; empty cells and no signals without one.
services::packs::PackLinks pack_links(const CommandContext& context);

}  // namespace mt::commands
