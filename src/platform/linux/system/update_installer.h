#pragma once
// Update packages are Windows installers: this system cannot run them.

#include "platform/update_installer.h"

namespace mt::platform::linux_impl {

inline constexpr const char* kInstallUnavailable = "Installing updates is not available on this system.";

class UnavailableUpdateInstaller final : public UpdateInstaller {
  public:
    std::expected<void, std::string> install(const std::filesystem::path&) override {
        return std::unexpected(std::string(kInstallUnavailable));
    }
};

}  // namespace mt::platform::linux_impl
