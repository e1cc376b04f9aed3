#pragma once
// The program's side of a kept clipboard: starts the keeper executable and hands it the content.

#include "platform/linux/x11/kept_selection.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mt::platform::linux_impl {

// Where the keeper takes the clipboard: the X server's CLIPBOARD selection, or the Wayland
// compositor's through data control.
enum class KeeperRoad { X11Selection, WaylandDataControl };
inline constexpr const char* kWaylandKeeperSwitch = "--wayland";

// The keeper's process once it owns the selection; none when it could not be started or did not
// take the selection in time (it is then ended). The keeper is left running: it ends by itself
// when another application takes the selection.
std::optional<std::uint32_t> start_selection_keeper(const std::filesystem::path& keeper,
                                                    const KeptSelection& kept,
                                                    KeeperRoad road = KeeperRoad::X11Selection);

}  // namespace mt::platform::linux_impl
