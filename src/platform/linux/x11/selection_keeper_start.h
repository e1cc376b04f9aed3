#pragma once
// The program's side of a kept clipboard: starts the keeper executable and hands it the content.

#include "platform/linux/x11/kept_selection.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mt::platform::linux_impl {

// The keeper's process once it owns the selection; none when it could not be started or did not
// take the selection in time (it is then ended). The keeper is left running: it ends by itself
// when another application takes the selection.
std::optional<std::uint32_t> start_selection_keeper(const std::filesystem::path& keeper,
                                                    const KeptSelection& kept);

}  // namespace mt::platform::linux_impl
