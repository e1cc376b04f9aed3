#pragma once
// Known folders under one root folder that a test owns.

#include "platform/known_folders.h"

#include <filesystem>

namespace mt::platform::sim {

class SimKnownFolders final : public KnownFolders {
  public:
    // roaming/, local/, Documents/, Desktop/, Downloads/, home/ and temp/ under `root`; nothing
    // is created.
    explicit SimKnownFolders(std::filesystem::path root) : root_(std::move(root)) {}

    std::expected<std::filesystem::path, std::string> roaming_app_data() const override {
        return root_ / "roaming";
    }
    std::expected<std::filesystem::path, std::string> local_app_data() const override {
        return root_ / "local";
    }
    std::expected<std::filesystem::path, std::string> documents() const override {
        return root_ / "Documents";
    }
    std::expected<std::filesystem::path, std::string> desktop() const override {
        return root_ / "Desktop";
    }
    std::expected<std::filesystem::path, std::string> downloads() const override {
        return root_ / "Downloads";
    }
    std::expected<std::filesystem::path, std::string> home() const override {
        return root_ / "home";
    }
    std::filesystem::path temp() const override { return root_ / "temp"; }

  private:
    std::filesystem::path root_;
};

}  // namespace mt::platform::sim
