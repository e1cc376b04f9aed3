#pragma once
// The pack commands' links into the running program: the dictionary's links, the
// "packs-changed" event and the system-wide expander.

#include "services/packs/pack_links.h"

namespace mt::app {

struct AppHandle;

// The links of the calling program; empty cells and no signals without one (null).
services::packs::PackLinks pack_links(AppHandle* app);

}  // namespace mt::app
