#pragma once
// Tray icons kept as records; a test reads the menu and clicks it.

#include "platform/tray.h"

#include <map>
#include <mutex>
#include <optional>

namespace mt::platform::sim {

class SimTray final : public Tray {
  public:
    std::expected<TrayIconId, std::string> create_icon(TrayIconSpec definition) override;
    std::expected<void, std::string> set_menu(TrayIconId icon, TrayMenu menu) override;
    std::expected<void, std::string> remove_icon(TrayIconId icon) override;

    std::vector<TrayIconId> icons() const;
    std::optional<TrayMenu> menu(TrayIconId icon) const;
    // Acts out a click on a menu item or on the icon; false when the icon does not exist.
    bool click_menu_item(TrayIconId icon, const std::string& item_id);
    bool icon_event(TrayIconId icon, const TrayIconEvent& event);
    // The next create_icon or set_menu fails with `error`.
    void fail_next(std::string error);

  private:
    mutable std::mutex mutex_;
    std::map<TrayIconId, TrayIconSpec> icons_;
    TrayIconId next_id_ = 1;
    std::optional<std::string> next_failure_;
};

}  // namespace mt::platform::sim
