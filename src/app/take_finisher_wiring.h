#pragma once
// The finishing run that the stop of a take calls, built over the running program's services
// (engines, clean-up, correction, history and audit).

#include "app/app_handle.h"
#include "services/takes/finishing_input.h"

namespace mt::app {

services::TakeFinisher program_take_finisher(AppHandle& app);

}  // namespace mt::app
