#pragma once
// Small process-wide values of the shell that other parts read.

#include "base/guarded.h"
#include "platform/geometry.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

namespace mt::app {

inline constexpr std::string_view kPrivateTempAudioFolder = "tmp-audio";

class ShellRecords {
  public:
    // The page's auto-paste setting; the take start reads it when it decides on live typing.
    std::atomic<bool> auto_paste_enabled{true};
    // Where the main window goes at its next showing (left by the paste to the previous app).
    base::Guarded<std::optional<platform::PhysicalPosition>> pending_main_window_position;

    // The private temporary audio folder, set once: a second setting is ignored.
    void set_private_temp_audio_dir(const std::filesystem::path& dir) {
        std::lock_guard lock(mutex_);
        if (!private_temp_audio_dir_) private_temp_audio_dir_ = dir;
    }
    std::optional<std::filesystem::path> private_temp_audio_dir() const {
        std::lock_guard lock(mutex_);
        return private_temp_audio_dir_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> private_temp_audio_dir_;
};

}  // namespace mt::app
