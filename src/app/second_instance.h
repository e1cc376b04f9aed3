#pragma once

#include "app/app_handle.h"
#include "platform/single_instance.h"

namespace mt::app {

// Runs in the first copy when another start was stopped: a start from the launch-at-login entry
// is ignored; any other brings the main window to the front (on the event-loop thread).
void on_second_instance(AppHandle& app, const platform::SecondInstance& second);

}  // namespace mt::app
