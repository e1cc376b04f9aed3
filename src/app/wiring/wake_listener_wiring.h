#pragma once
// Hands-free listening in the running program: the take, the desktop, the audio layer, the
// speech library and the model files it is switched on with.

#include "services/wake_listener/wake_control.h"

namespace mt::app {

struct AppHandle;

services::wake_listener::WakeStartLinks wake_start_links(AppHandle& app);

}  // namespace mt::app
