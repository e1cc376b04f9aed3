#pragma once
// The finishing run that the stop of a take calls, built over the running program's services
// (engines, clean-up, correction, history and audit).

#include "app/app_handle.h"
#include "services/takes/finishing_input.h"

#include <optional>
#include <string>

namespace mt::app {

services::TakeFinisher program_take_finisher(AppHandle& app);

// Builds the correction's word lists, term index and dictionary pairs for `edition` on a
// blocking worker, so that the first take after an engine start does not pay for them.
void warm_up_take_corrections(AppHandle& app, std::optional<std::string> edition);

}  // namespace mt::app
