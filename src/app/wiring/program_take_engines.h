#pragma once
// The engines a take sees in the running program: engine management's reload over the handle,
// the language setting, the live words, speaker labels and the program's finishing run.

#include "app/runtime/app_handle.h"
#include "services/takes/take_engines.h"

#include <memory>

namespace mt::app {

// `app` outlives the result.
std::unique_ptr<services::takes::TakeEngines> program_take_engines(AppHandle& app);

}  // namespace mt::app
