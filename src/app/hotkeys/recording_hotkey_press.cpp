#include "app/hotkeys/recording_hotkey_press.h"

#include "app/desktop/desktop.h"
#include "services/takes/recording_hotkey.h"

#include <optional>

namespace mt::app {

void on_recording_hotkey(Desktop& desktop) {
    desktop.tasks.spawn([&desktop] { services::takes::handle_recording_hotkey(desktop.takes, std::nullopt); });
}

}  // namespace mt::app
