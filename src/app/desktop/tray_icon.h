#pragma once
// The tray icon and its menu at run time: the figures from the database, the rebuilds that
// callers ask for, the three page commands, and the clicks.
//
// Lock order: AppState.tray_icon before AppState.database and the update version; nothing
// takes the tray lock while holding the database lock, and code that holds the database lock
// releases it before anything that rebuilds the menu.

#include "app/desktop/tray_menu.h"
#include "base/guarded.h"
#include "platform/tray.h"

#include <atomic>
#include <expected>
#include <optional>
#include <string>

namespace mt::app {

class Desktop;

struct TrayRecords {
    // The auto-paste state as the main page last sent it: the menu's own copy.
    std::atomic<bool> tray_auto_paste{true};
    base::Guarded<std::optional<std::string>> available_update_version;
};

using TrayOutcome = std::expected<void, std::string>;

std::expected<platform::TrayMenu, std::string> build_tray_menu(Desktop& desktop, bool recording,
                                                               const TrayFigures& figures,
                                                               bool auto_paste);
// Today's figures and the newest dictation; the empty figures without a database.
TrayFigures tray_dashboard_stats(Desktop& desktop);
// Rebuilds the menu from the current state and sets it; failures are logged.
void refresh_tray_menu(Desktop& desktop);

// The page's commands.
TrayOutcome update_tray_dashboard(Desktop& desktop, std::optional<bool> auto_paste_on);
TrayOutcome set_update_available(Desktop& desktop, std::optional<std::string> version);
TrayOutcome update_tray_status(Desktop& desktop, bool recording);

// The handlers the icon is created with; both run on the event-loop thread and only start
// tasks or emit events.
void on_tray_menu_event(Desktop& desktop, const std::string& item_id);
void on_tray_icon_event(Desktop& desktop, const platform::TrayIconEvent& event);

// The set-up's tray step: the first menu, then the icon, stored in AppState.tray_icon.
TrayOutcome create_tray_icon(Desktop& desktop);

}  // namespace mt::app
