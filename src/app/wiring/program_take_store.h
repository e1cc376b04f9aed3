#pragma once
// What a take keeps in the running program: the edition dictionary of the handle's identifier
// and its application data folder.

#include "app/runtime/app_handle.h"
#include "services/takes/take_store.h"

#include <memory>

namespace mt::app {

// `app` outlives the result.
std::unique_ptr<services::takes::TakeStore> program_take_store(AppHandle& app);

}  // namespace mt::app
