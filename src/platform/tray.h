#pragma once
// The notification-area icon and its menu. A menu is plain data built whole by the caller and
// set in one step; the platform never edits it in place. Must run on the event-loop thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace mt::platform {

struct TrayMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

struct TrayMenuCheckItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};

struct TrayMenuSeparator {};

struct TrayMenuSubmenu;

using TrayMenuEntry =
    std::variant<TrayMenuItem, TrayMenuCheckItem, TrayMenuSeparator, TrayMenuSubmenu>;

struct TrayMenuSubmenu {
    std::string label;
    bool enabled = true;
    std::vector<TrayMenuEntry> entries;
};

struct TrayMenu {
    std::vector<TrayMenuEntry> entries;
};

// An icon image: straight RGBA bytes, row by row.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
};

struct TrayIconSpec {
    IconImage icon;
    TrayMenu menu;
    std::function<void(const std::string& item_id)> on_menu_item;
    std::function<void(const TrayIconEvent&)> on_icon_event;
    bool menu_on_left_click = true;
};

using TrayIconId = std::uint64_t;

class Tray {
  public:
    virtual ~Tray() = default;
    virtual std::expected<TrayIconId, std::string> create_icon(TrayIconSpec definition) = 0;
    virtual std::expected<void, std::string> set_menu(TrayIconId icon, TrayMenu menu) = 0;
    virtual std::expected<void, std::string> remove_icon(TrayIconId icon) = 0;
};

}  // namespace mt::platform
