#pragma once
// The running program's database: opened (created and migrated) into the state's slot.

#include "app/runtime/app_handle.h"

#include <expected>
#include <string>

namespace mt::app {

// Opens the edition's database into AppState.database when the slot is still empty; the error
// is the text the failed set-up or the page shows. `on_demand` when a command opens it because
// the start-up has not.
std::expected<void, std::string> open_database_into_state(AppHandle& app, bool on_demand);

}  // namespace mt::app
