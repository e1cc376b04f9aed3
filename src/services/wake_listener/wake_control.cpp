/*
 * Switches the hands-free listener on and off, with a generation number settling which of several
 * overlapping requests counts. set_wake_word_enabled draws a number and hands the slow part to a
 * blocking worker, which makes sure of the model, loads the decoder and opens the microphone
 * before it takes listener_lock_ to install the result. The number is compared with the counter
 * again under each lock, so a superseded request backs out without touching what a newer one set
 * up. Status queries only try listener_lock_, because its holder may be waiting for a thread to
 * end.
 */
#include "services/wake_listener/wake_control.h"

#include "base/logging.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"
#include "base/text/unicode.h"

#include <system_error>

namespace mt::services::wake_listener {
namespace {

constexpr std::string_view kWakeControlLogTarget = "marrowtindle_lib::services::wake_listener";
constexpr std::string_view kCouldNotStart = "Hands-free listening could not start: ";
constexpr std::uint32_t kRateWithoutMicrophone = 16000;

// An empty name and no name both mean the system default, so they are made equal before device
// names are compared.
std::optional<std::string> none_when_empty(std::optional<std::string> name) {
    if (name && name->empty()) return std::nullopt;
    return name;
}

// What a new listener is built from before its threads start.
struct BuiltListener {
    std::shared_ptr<WakeMicrophoneSlot> slot;
    std::unique_ptr<WakeDecoder> decoder;
    // Null when the screen was locked during the build.
    std::unique_ptr<audio::AudioRecorder> recorder;
};

std::expected<BuiltListener, std::string> build_parts(const WakeStartLinks& links,
                                                      const std::filesystem::path& model,
                                                      const std::optional<std::string>& device_name) {
    BuiltListener built{std::make_shared<WakeMicrophoneSlot>(), nullptr, nullptr};
    if (!base::text::is_valid_utf8(model.native()))
        return std::unexpected(std::string("model path is not valid text"));
    auto decoder = load_wake_model(model, links.model, links.load_decoder);
    if (!decoder) return std::unexpected(decoder.error());
    built.decoder = std::move(*decoder);

    const auto& is_screen_locked = links.listener.take.is_screen_locked;
    built.slot->set_screen_locked(is_screen_locked());
    // A listener made while the workstation is locked opens its microphone after the unlock.
    if (!built.slot->screen_locked.load()) {
        auto recorder = open_wake_microphone(links.listener.recorder_services(), built.slot->samples,
                                             built.slot->recording_flag, device_name);
        if (!recorder) return std::unexpected(recorder.error());
        built.recorder = std::move(*recorder);
    }
    // The screen may have changed while the microphone was opening. If it locked,
    // install_microphone will release the new recorder; if it unlocked, this call sets
    // reopen_after_unlock and the listener opens a microphone on an early poll.
    built.slot->set_screen_locked(is_screen_locked());
    return built;
}

}  // namespace

WakeListenerHandle::~WakeListenerHandle() {
    // The flag must be set before the join, since the listener thread leaves its loop only when it
    // sees it. The pointer is null in a handle that was never filled in.
    if (stop) stop->store(true);
    if (thread.joinable()) thread.join();
}

WakeControl::~WakeControl() {
    std::lock_guard lock(listener_lock_);
    listener_.reset();
}

WakeControl& wake_control() {
    static WakeControl control;
    return control;
}

std::expected<bool, std::string> WakeControl::set_wake_word_enabled(
    const WakeStartLinks& links, bool enabled, std::optional<std::string> device_name) {
    const std::uint64_t generation = ++wake_request_counter_;
    // A count rather than a flag, because calls can overlap: wake_word_status answers "starting"
    // until the last of them is back from its worker.
    ++wake_start_count_;
    auto outcome = links.run_blocking([&] { return start_wake_listener(links, enabled, device_name, generation); });
    --wake_start_count_;
    if (!outcome) return std::unexpected(outcome.error());

    std::lock_guard control(wake_control_lock_);
    // A newer call that draws its number just after this check still has to wait for
    // wake_control_lock_, so it writes hands_free_on_ last.
    if (wake_request_counter_.load() != generation) return false;
    const auto& worker = *outcome;
    if (!enabled) {
        if (hands_free_on_.exchange(false)) links.refresh_tray_menu();
        if (!worker) return std::unexpected(worker.error());
        return true;
    }
    if (worker) {
        if (!hands_free_on_.exchange(true)) links.refresh_tray_menu();
        return true;
    }
    // A failed switch may have left the old listener running, so the tray follows what really
    // runs. With a listener on microphone A and a failed switch to B, hands_free_on_ stays true
    // and the error is still returned.
    const bool running = wake_listener_snapshot().state == WakeSnapshot::State::Running;
    if (hands_free_on_.exchange(running) != running) links.refresh_tray_menu();
    return std::unexpected(worker.error());
}

std::expected<void, std::string> WakeControl::start_wake_listener(const WakeStartLinks& links, bool enabled,
                                                                  std::optional<std::string> device_name,
                                                                  std::uint64_t generation) {
    if (!enabled) return stop_wake_listener(generation);

    auto data_dir = links.app_data_dir();
    if (!data_dir) return std::unexpected("Failed to get app data dir: " + data_dir.error());
    const std::filesystem::path models = *data_dir / "models";
    std::error_code error;
    std::filesystem::create_directories(models, error);
    if (error) return std::unexpected("Failed to create models dir: " + error.message());
    const std::filesystem::path model = models / kWakeModelName;
    if (auto present = ensure_wake_model(model, links.model); !present) return present;

    device_name = none_when_empty(std::move(device_name));
    {
        std::lock_guard lock(listener_lock_);
        // Returning success here is harmless to the result: the caller compares the number again
        // and reports the request as superseded.
        if (wake_request_counter_.load() != generation) return {};
        // A healthy listener on the same microphone is left running unchanged.
        if (listener_ && listener_->device_name == device_name && !listener_->thread_ended->load() &&
            !listener_->status->on_default_microphone.load() && !listener_->status->no_audio.load()) {
            return {};
        }
    }

    return build_listener(links, model, device_name, generation);
}

std::expected<void, std::string> WakeControl::build_listener(
    const WakeStartLinks& links, const std::filesystem::path& model,
    const std::optional<std::string>& device_name, std::uint64_t generation) {
    // Done without listener_lock_, while the old listener still runs; a failure here returns
    // before anything of the old one is touched.
    auto parts = build_parts(links, model, device_name);
    if (!parts) return std::unexpected(parts.error());

    std::lock_guard lock(listener_lock_);
    // Superseded: what was built is released on the way out.
    if (wake_request_counter_.load() != generation) return {};

    auto handle = std::make_unique<WakeListenerHandle>();
    handle->device_name = device_name;
    handle->status = std::make_shared<WakeListenerStatus>();
    // This and the capture rate must be read before the recorder is moved into the slot. Without a
    // recorder the rate is a placeholder, and reopen_microphone builds a new pipeline at the real
    // one.
    handle->status->on_default_microphone.store(parts->recorder && parts->recorder->missing_device.has_value());
    const std::uint32_t capture_rate = parts->recorder ? parts->recorder->sample_rate : kRateWithoutMicrophone;
    parts->slot->install_microphone(std::move(parts->recorder));
    handle->stop = std::make_shared<std::atomic<bool>>(false);
    handle->thread_ended = std::make_shared<std::atomic<bool>>(false);

    try {
        // The thread is detached and may outlive the handle by one sleep, so it holds its own
        // shared pointers and its own copy of the lock query.
        std::thread lock_watch = platform::start_thread(
            [stop = handle->stop, slot = parts->slot, tasks = links.listener.tasks,
             is_screen_locked = links.listener.take.is_screen_locked] {
                platform::set_current_thread_name("wake-lock-watch");
                close_wake_microphone_on_lock(*stop, *slot, *tasks, is_screen_locked);
            });
        lock_watch.detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(kCouldNotStart) + failure.what());
    }
    try {
        handle->thread = platform::start_thread(
            [links = links.listener,
             inputs = WakeListenerInputs{parts->slot, capture_rate, device_name,
                                         std::move(parts->decoder), handle->stop, handle->status},
             ended = handle->thread_ended]() mutable {
                platform::set_current_thread_name("wake-listener");
                {
                    WakeListener listener(std::move(links), std::move(inputs));
                    listener.run();
                }
                // Set after the inner block, so the listener and its decoder are already destroyed
                // when others see the thread as ended.
                ended->store(true);
            });
    } catch (const std::system_error& failure) {
        // The lock watch is already running and shares the slot, so it is told to end, and the
        // microphone is closed here rather than whenever that thread lets go of the slot.
        handle->stop->store(true);
        parts->slot->close_microphone();
        return std::unexpected(std::string(kCouldNotStart) + failure.what());
    }

    log::info(kWakeControlLogTarget, "[Wake] listener on");
    // Joins the old listener's thread with listener_lock_ held; meanwhile a snapshot reports Busy,
    // which is shown as "starting".
    listener_.reset();
    listener_ = std::move(handle);
    return {};
}

std::expected<void, std::string> WakeControl::stop_wake_listener(std::uint64_t generation) {
    std::lock_guard lock(listener_lock_);
    if (wake_request_counter_.load() != generation) return {};
    // Moving the handle out leaves listener_ empty, so switching off twice stops and logs once.
    if (auto stopped = std::move(listener_)) {
        stopped.reset();
        log::info(kWakeControlLogTarget, "[Wake] listener off");
    }
    return {};
}

WakeSnapshot WakeControl::wake_listener_snapshot() {
    std::unique_lock lock(listener_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return {WakeSnapshot::State::Busy};
    if (!listener_ || listener_->thread_ended->load()) return {WakeSnapshot::State::NotRunning};
    return {WakeSnapshot::State::Running, listener_->device_name, listener_->status->on_default_microphone.load(),
            listener_->status->no_audio.load()};
}

std::string_view WakeControl::wake_word_status(std::optional<std::string> device_name) {
    if (wake_start_count_.load() != 0) return "starting";
    const WakeSnapshot snapshot = wake_listener_snapshot();
    if (snapshot.state == WakeSnapshot::State::Busy) return "starting";
    if (snapshot.state == WakeSnapshot::State::NotRunning) return "off";
    // The order ranks the answers: a different microphone hides the other two conditions, and
    // missing audio hides the fallback to the default microphone.
    if (snapshot.device_name != none_when_empty(std::move(device_name))) return "other-microphone";
    if (snapshot.no_audio) return "no-audio";
    if (snapshot.on_default_microphone) return "default-microphone";
    return "listening";
}

}  // namespace mt::services::wake_listener
