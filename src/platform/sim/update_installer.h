#pragma once
// An installer that records the packages handed to it and answers as a test sets it.

#include "platform/update_installer.h"

#include <mutex>
#include <optional>
#include <vector>

namespace mt::platform::sim {

class SimUpdateInstaller final : public UpdateInstaller {
  public:
    std::expected<void, std::string> install(const std::filesystem::path& package) override {
        std::lock_guard lock(mutex_);
        installed_.push_back(package);
        if (failure_) return std::unexpected(*failure_);
        return {};
    }

    // Every install fails with `error` from now on; none: they succeed.
    void set_failure(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    std::vector<std::filesystem::path> installed() const {
        std::lock_guard lock(mutex_);
        return installed_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> installed_;
    std::optional<std::string> failure_;
};

}  // namespace mt::platform::sim
