#pragma once
// The XDG base and user folders:
//   roaming application data  $XDG_DATA_HOME, else ~/.local/share
//   local application data    $XDG_STATE_HOME, else ~/.local/state
//   documents, desktop, downloads  XDG_*_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
//                                  ~/Documents, ~/Desktop, ~/Downloads
//   temporary folder          $TEMP, else $TMPDIR, else /tmp
// The environment is read at every call, so a test redirects folders by setting variables.
// Relative values are ignored, as the XDG rules require.

#include "platform/known_folders.h"

namespace mt::platform::linux_impl {

class LinuxKnownFolders final : public KnownFolders {
  public:
    std::expected<std::filesystem::path, std::string> roaming_app_data() const override;
    std::expected<std::filesystem::path, std::string> local_app_data() const override;
    std::expected<std::filesystem::path, std::string> documents() const override;
    std::expected<std::filesystem::path, std::string> desktop() const override;
    std::expected<std::filesystem::path, std::string> downloads() const override;
    std::expected<std::filesystem::path, std::string> home() const override;
    std::filesystem::path temp() const override;

    // $XDG_CONFIG_HOME, else ~/.config.
    std::expected<std::filesystem::path, std::string> config_home() const;
};

}  // namespace mt::platform::linux_impl
