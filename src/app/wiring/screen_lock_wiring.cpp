#include "app/wiring/screen_lock_wiring.h"

#include "app/desktop/desktop.h"
#include "app/wiring/text_insertion_wiring.h"
#include "services/audio/screen_lock_watch.h"
#include "services/takes/recording_hotkey.h"

namespace mt::app {

// The stop goes through the take's hot-key handler as a detached task.
void watch_screen_lock(AppHandle& app) {
    Desktop* desktop = running_desktop();
    if (!desktop) return;
    auto state = app.state;
    services::audio::ScreenLockWatch watch({
        desktop->tasks,
        [state] { return state->is_recording->get(); },
        [] { return program_screen_locked(); },
        *state->take_finishing,
        *state->screen_locked_during_take,
        services::audio::pause_active_recorder,
        [desktop] {
            desktop->tasks.spawn([desktop] { services::takes::handle_recording_hotkey(desktop->takes, true); });
        },
    });
    watch.run();
}

}  // namespace mt::app
