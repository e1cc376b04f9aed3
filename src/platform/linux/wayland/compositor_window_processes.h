#pragma once
// The process of a window, asked of the compositor itself where it answers other programs on a
// socket of its own: sway's IPC ($SWAYSOCK, its window tree) and Hyprland's
// ($HYPRLAND_INSTANCE_SIGNATURE, its client list) name each window's process, which the
// foreign-toplevel protocol does not.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mt::platform::linux_impl {

// The process of the window with application id (or X class) `app_id`, the one titled `title`
// before others; none where no compositor answers or none lists such a window.
std::optional<std::uint32_t> compositor_window_process(std::string_view app_id,
                                                       std::string_view title);

// The same, read from sway's window tree (the JSON of GET_TREE) or Hyprland's client list (the
// JSON of "j/clients").
std::optional<std::uint32_t> window_process_in_sway_tree(std::string_view tree,
                                                         std::string_view app_id,
                                                         std::string_view title);
std::optional<std::uint32_t> window_process_in_hyprland_clients(std::string_view clients,
                                                                std::string_view app_id,
                                                                std::string_view title);

}  // namespace mt::platform::linux_impl
