#include "app/hotkeys/recording_hotkey_press.h"

#include "app/desktop/desktop.h"

#include <optional>

namespace mt::app {

void on_recording_hotkey(Desktop& desktop) {
    desktop.tasks.spawn(
        [&desktop] { desktop.neighbours.handle_recording_hotkey(desktop.app, std::nullopt); });
}

}  // namespace mt::app
