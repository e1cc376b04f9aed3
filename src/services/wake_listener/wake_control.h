#pragma once
// Switching hands-free listening on and off, and what the main window and the tray learn of it.
// Requests are ordered by generation: only the most recent call acts. An enabling call builds
// and starts its new listener before it stops the old one, so a failed switch leaves the old
// listener running.

#include "services/wake_listener/wake_listener.h"
#include "services/wake_listener/wake_model.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace mt::services::wake_listener {

// The running listener as the rest of the program sees it. Releasing it stops the listener and
// waits for its thread; "wake-lock-watch" ends on its own at the stop flag.
struct WakeListenerHandle {
    std::optional<std::string> device_name;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<WakeListenerStatus> status;
    std::shared_ptr<std::atomic<bool>> thread_ended;
    std::thread thread;

    ~WakeListenerHandle();
};

struct WakeSnapshot {
    enum class State { Busy, NotRunning, Running };
    State state = State::NotRunning;
    std::optional<std::string> device_name;
    bool on_default_microphone = false;
    bool no_audio = false;
};

// What switching needs of the program besides the listener's own links.
struct WakeStartLinks {
    WakeListenerLinks listener;
    // The edition's application data folder, or the resolver's words.
    std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
    WakeModelFiles model;
    WakeDecoderLoader load_decoder;
    std::function<void()> refresh_tray_menu;
    // Runs the worker on a blocking thread and waits for it; the error when it did not complete.
    std::function<std::expected<std::expected<void, std::string>, std::string>(
        std::function<std::expected<void, std::string>()> worker)>
        run_blocking;
};

class WakeControl {
  public:
    WakeControl() = default;
    ~WakeControl();
    WakeControl(const WakeControl&) = delete;
    WakeControl& operator=(const WakeControl&) = delete;

    // True when the request was carried out or found nothing to change, false when a newer
    // call superseded it, or the sentence to show.
    std::expected<bool, std::string> set_wake_word_enabled(const WakeStartLinks& links, bool enabled,
                                                           std::optional<std::string> device_name);

    // The blocking worker: makes sure of the model, then builds, keeps or stops the listener.
    std::expected<void, std::string> start_wake_listener(const WakeStartLinks& links, bool enabled,
                                                         std::optional<std::string> device_name,
                                                         std::uint64_t generation);

    // "starting", "off", "other-microphone", "no-audio", "default-microphone" or "listening";
    // never waits.
    std::string_view wake_word_status(std::optional<std::string> device_name);

    // Tries the listener's lock once.
    WakeSnapshot wake_listener_snapshot();

    // Hands-free listening as the tray shows it.
    bool hands_free_on() const { return hands_free_on_.load(); }

  private:
    // Builds the new listener outside the lock and stores it; superseded, it is released.
    std::expected<void, std::string> build_listener(
        const WakeStartLinks& links, const std::filesystem::path& model,
        const std::optional<std::string>& device_name, std::uint64_t generation);
    std::expected<void, std::string> stop_wake_listener(std::uint64_t generation);

    std::atomic<std::uint64_t> wake_request_counter_ = 0;
    std::atomic<std::uint64_t> wake_start_count_ = 0;
    std::mutex wake_control_lock_;  // taken before the listener's lock, never after
    std::atomic<bool> hands_free_on_ = false;
    std::mutex listener_lock_;
    std::unique_ptr<WakeListenerHandle> listener_;
};

// The program's one record.
WakeControl& wake_control();

}  // namespace mt::services::wake_listener
