#pragma once
// The user's standard folders, named as the program thinks of them. Each answer is a path or a
// sentence saying why the folder cannot be told.

#include <expected>
#include <filesystem>
#include <string>

namespace mt::platform {

class KnownFolders {
  public:
    virtual ~KnownFolders() = default;

    // Per-user data that follows the user (the application data folder lives here).
    virtual std::expected<std::filesystem::path, std::string> roaming_app_data() const = 0;
    // Per-user data of this computer only (logs, shared hot-key markers).
    virtual std::expected<std::filesystem::path, std::string> local_app_data() const = 0;
    virtual std::expected<std::filesystem::path, std::string> documents() const = 0;
    virtual std::expected<std::filesystem::path, std::string> desktop() const = 0;
    virtual std::expected<std::filesystem::path, std::string> downloads() const = 0;
    virtual std::expected<std::filesystem::path, std::string> home() const = 0;
    // The temporary folder; always has an answer.
    virtual std::filesystem::path temp() const = 0;
};

}  // namespace mt::platform
