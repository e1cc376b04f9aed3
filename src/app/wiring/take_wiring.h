#pragma once
// Dictation takes over the running program: the take's links built from the handle (its state,
// its scheduler, the microphone slot, and the take's desktop, engines and store over the
// program).
//
// The links are built once per handle and held on it: the hot key, the tray, the wake listener
// and the take commands all run their takes through that one object.

#include "app/runtime/app_handle.h"
#include "services/takes/take_links.h"

namespace mt::app {

// The handle's take links, built on the first call (the program's start makes that call once
// the state, the runtime and the platform exist) and the same object on every call after.
const services::takes::TakeLinks& running_take_links(AppHandle& app);

}  // namespace mt::app
