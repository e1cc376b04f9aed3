#pragma once
// The tray on a Linux desktop: one status-notifier item per icon (Ayatana AppIndicator), with
// the plain-data menu mapped to a GTK menu and handed over whole on each change. Where the
// desktop runs no tray host the icon is made all the same (a host that starts later shows it),
// and the log says so once. A tray host opens the menu on a click: the icon itself reports no
// events.

#include "platform/posix/run_temporary_folder.h"
#include "platform/tray.h"

#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>

struct _AppIndicator;
struct _GtkWidget;

namespace mt::platform::linux_impl {

class AppIndicatorTray final : public Tray {
  public:
    // `identifier` names the items to the tray host. The icons' pictures go into a folder of
    // this run's in `temporary_parent` (empty: the temporary folder). Needs GTK started; every
    // call on the GTK thread.
    explicit AppIndicatorTray(std::string identifier, std::filesystem::path temporary_parent = {});
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    std::expected<TrayIconId, std::string> create_icon(TrayIconSpec definition) override;
    std::expected<void, std::string> set_menu(TrayIconId icon, TrayMenu menu) override;
    std::expected<void, std::string> remove_icon(TrayIconId icon) override;

    // The GTK menu the tray host is offered now; null for an icon that does not exist.
    _GtkWidget* menu_widget(TrayIconId icon) const;

    struct Item;

  private:
    void say_once_when_no_host();

    std::string identifier_;
    std::optional<RunTemporaryFolder> icon_folder_;  // none when it could not be made
    std::map<TrayIconId, std::unique_ptr<Item>> items_;
    TrayIconId next_id_ = 1;
    bool host_checked_ = false;
};

// The sentence for a desktop whose tray shows nothing; none when a tray host runs (a status
// notifier watcher on the session bus).
std::optional<std::string> missing_tray_host();

}  // namespace mt::platform::linux_impl
