#pragma once
// Hands a downloaded and verified update package to the system's installer, which replaces the
// program. Nothing that has not passed the signature check reaches it.

#include <expected>
#include <filesystem>
#include <string>

namespace mt::platform {

class UpdateInstaller {
  public:
    virtual ~UpdateInstaller() = default;
    virtual std::expected<void, std::string> install(const std::filesystem::path& package) = 0;
};

}  // namespace mt::platform
