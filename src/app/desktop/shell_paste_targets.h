#pragma once
// What the shell's windows ask of text insertion: the application in front, the take's paste
// target, bringing an application's window forward, and whether live typing wrote anything.
// The running program answers from its one `Insertion` (app/wiring); tests set the answers.

#include "services/text_insertion/foreground_app.h"

#include <optional>
#include <string>

namespace mt::app {

// The application that owns a window (text insertion's record).
using ForegroundApp = services::text_insertion::ForegroundApp;

class ShellPasteTargets {
  public:
    virtual ~ShellPasteTargets() = default;

    // The application in front; none when it cannot be told.
    virtual std::optional<ForegroundApp> foreground_app() = 0;
    // None while the desktop or the taskbar is in front.
    virtual std::optional<ForegroundApp> foreground_app_outside_shell() = 0;
    virtual void set_take_paste_target(const ForegroundApp& app) = 0;
    // The name of the take's paste target; none before a take chose one.
    virtual std::optional<std::string> take_paste_app_name() = 0;
    // The name of the application a paste would go to now.
    virtual std::optional<std::string> current_paste_target() = 0;
    // Brings `app`'s window forward; false when it could not.
    virtual bool activate_app_window(const ForegroundApp& app) = 0;
    // Live typing has typed nothing into the target during this take.
    virtual bool live_typing_record_empty() = 0;
};

}  // namespace mt::app
