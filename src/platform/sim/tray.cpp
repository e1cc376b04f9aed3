#include "platform/sim/tray.h"

namespace mt::platform::sim {

namespace {
constexpr const char* kNoSuchIcon = "The tray icon does not exist.";
}

std::expected<TrayIconId, std::string> SimTray::create_icon(TrayIconSpec definition) {
    std::lock_guard lock(mutex_);
    if (next_failure_) {
        auto error = std::move(*next_failure_);
        next_failure_.reset();
        return std::unexpected(error);
    }
    auto id = next_id_++;
    icons_.emplace(id, std::move(definition));
    return id;
}

std::expected<void, std::string> SimTray::set_menu(TrayIconId icon, TrayMenu menu) {
    std::lock_guard lock(mutex_);
    if (next_failure_) {
        auto error = std::move(*next_failure_);
        next_failure_.reset();
        return std::unexpected(error);
    }
    auto it = icons_.find(icon);
    if (it == icons_.end()) return std::unexpected(std::string(kNoSuchIcon));
    it->second.menu = std::move(menu);
    return {};
}

std::expected<void, std::string> SimTray::remove_icon(TrayIconId icon) {
    std::lock_guard lock(mutex_);
    if (icons_.erase(icon) == 0) return std::unexpected(std::string(kNoSuchIcon));
    return {};
}

std::vector<TrayIconId> SimTray::icons() const {
    std::lock_guard lock(mutex_);
    std::vector<TrayIconId> ids;
    for (const auto& [id, _] : icons_) ids.push_back(id);
    return ids;
}

std::optional<TrayMenu> SimTray::menu(TrayIconId icon) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(icon);
    if (it == icons_.end()) return std::nullopt;
    return it->second.menu;
}

bool SimTray::click_menu_item(TrayIconId icon, const std::string& item_id) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        auto it = icons_.find(icon);
        if (it == icons_.end()) return false;
        handler = it->second.on_menu_item;
    }
    if (handler) handler(item_id);
    return true;
}

bool SimTray::icon_event(TrayIconId icon, const TrayIconEvent& event) {
    std::function<void(const TrayIconEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        auto it = icons_.find(icon);
        if (it == icons_.end()) return false;
        handler = it->second.on_icon_event;
    }
    if (handler) handler(event);
    return true;
}

void SimTray::fail_next(std::string error) {
    std::lock_guard lock(mutex_);
    next_failure_ = std::move(error);
}

}  // namespace mt::platform::sim
