#pragma once
// Launch at login through an XDG autostart entry, "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), whose command starts this program with
// "--autostart". The entry is written through a temporary file and renamed into place.

#include "platform/autostart.h"

#include <filesystem>
#include <optional>

namespace mt::platform::linux_impl {

class LinuxAutostart final : public Autostart {
  public:
    // `folder` unset: the autostart folder above, resolved at each call.
    LinuxAutostart(std::string identifier, std::string product_name,
                   std::filesystem::path executable,
                   std::optional<std::filesystem::path> folder = std::nullopt);

    std::expected<bool, std::string> is_enabled() const override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

    std::expected<std::filesystem::path, std::string> entry_path() const;

  private:
    std::string identifier_;
    std::string product_name_;
    std::filesystem::path executable_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace mt::platform::linux_impl
