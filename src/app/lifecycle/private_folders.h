#pragma once

#include "app/runtime/app_handle.h"

namespace mt::app {

// Narrows the program's own folders (application data, logs, the shared hot-key markers) that
// an older run left open to other users, with one log line for each.
void narrow_program_folders(const AppHandle& app);

}  // namespace mt::app
