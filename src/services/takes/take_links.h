#pragma once
// What one dictation take needs of the running program: the state's cells, the scheduler every
// wait goes through, the clock, the microphone slot, and the desktop, the engines and the store
// around it. The program builds them once (app/wiring/take_wiring); tests build them over fakes
// on a manual scheduler.
//
// A take's scheduled work (the recording monitor, the stop watchdog, the window's page watch)
// and the threads it starts hold the links by reference: they must outlive the scheduler's
// tasks, as the program's do (they live as long as its runtime).

#include "base/task_scheduler.h"
#include "platform/clock.h"
#include "services/audio/active_recorder.h"
#include "services/session/app_state.h"
#include "services/takes/take_desktop.h"
#include "services/takes/take_engines.h"
#include "services/takes/take_store.h"

#include <memory>

namespace mt::services::takes {

struct TakeLinks {
    std::shared_ptr<services::AppState> state;
    std::shared_ptr<base::TaskScheduler> tasks;  // every wait, sleep and spawned task
    const platform::Clock& clock;                // Unix time of the last audio, the file names
    audio::RecorderSlot& recorder_slot;
    TakeDesktop& desktop;
    TakeEngines& engines;
    TakeStore& store;
};

}  // namespace mt::services::takes
