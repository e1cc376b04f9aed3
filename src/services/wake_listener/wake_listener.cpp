/*
 * Runs the listener thread's loop, turning microphone batches into take commands. Each poll
 * empties the shared sample buffer and passes the batch through a series of guards (lock, missing
 * audio, returned device, backlog, quiet time), and a guard that applies ends the poll. What
 * remains goes through the pipeline, the decoder and the phrase matcher, and command_step hands a
 * recognised command to a spawned task, so the loop does not carry out the take's work itself. The
 * slot's lock flags, set from the lock-watch thread, are read again after decoding because
 * decoding takes time.
 */
#include "services/wake_listener/wake_listener.h"

#include "base/logging.h"
#include "services/audio/input_devices.h"
#include "services/wake_listener/wake_take_tasks.h"

namespace mt::services::wake_listener {
namespace {

constexpr std::string_view kWakeListenerLogTarget = "marrowtindle_lib::services::wake_listener";
constexpr std::string_view kUnlocked = "[Wake] screen unlocked, opening the microphone";
constexpr double kDecodeRate = 16000.0;

}  // namespace

void fill_decode_audio(std::span<const float> segment, std::vector<float>& audio) {
    audio.assign(segment.begin(), segment.end());
    // The length jumps: 15999 samples become 17600, while 16000 are passed on as they are.
    if (audio.size() < kPadBelowSamples) audio.resize(kPaddedSamples, 0.0f);
}

WakeListener::WakeListener(WakeListenerLinks links, WakeListenerInputs inputs)
    : links_(std::move(links)),
      in_(std::move(inputs)),
      pipeline_(in_.capture_rate, links_.seams) {
    const auto now = links_.tasks->now();
    last_audio_ = now;
    last_device_check_ = now;
    // The first utterance is heard at once.
    last_command_ = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(kQuietAfterCommand);
    locked_at_previous_poll_ = in_.slot->screen_locked.load();
}

TakeState WakeListener::take_state() const {
    if (!links_.take.is_recording()) return TakeState::Idle;
    return links_.take.take_paused->load() ? TakeState::Paused : TakeState::Recording;
}

void WakeListener::run() {
    while (!in_.stop->load()) {
        links_.tasks->sleep_for(kWakePoll);
        if (!poll()) break;
    }
    in_.slot->close_microphone();
    log::info(kWakeListenerLogTarget, "[Wake] listener stopped");
}

bool WakeListener::poll() {
    in_.slot->samples->with([&](std::vector<float>& collected) {
        batch_.clear();
        // Swapping keeps the buffer's lock short and gives the capture side an empty vector whose
        // storage is reused.
        batch_.swap(collected);
    });
    WakeMicrophoneSlot& slot = *in_.slot;
    WakeListenerStatus& status = *in_.status;

    if (slot.screen_locked.load()) {
        // On the first locked poll the half-collected utterance is dropped, so speech from before
        // the lock is not joined to speech after it.
        if (!locked_at_previous_poll_) pipeline_.reset_segmentation();
        slot.close_microphone();
        // Time spent locked must not count towards the three seconds without audio.
        last_audio_ = links_.tasks->now();
        locked_at_previous_poll_ = true;
        return !in_.stop->load();
    }
    locked_at_previous_poll_ = false;
    // The request is consumed here, so each early return between this line and the reopen check
    // further down must have reopened the microphone itself.
    const bool reopen = slot.reopen_after_unlock.exchange(false);
    const auto now = links_.tasks->now();

    if (!batch_.empty()) {
        if (status.no_audio.exchange(false))
            log::info(kWakeListenerLogTarget, "[Wake] microphone audio is back");
        last_audio_ = now;
    } else if (now - last_audio_ >= kNoAudioLimit) {
        if (reopen) {
            log::info(kWakeListenerLogTarget, "{}", kUnlocked);
        } else if (!status.no_audio.exchange(true)) {
            log::warn(kWakeListenerLogTarget,
                      "[Wake] no microphone audio, opening the microphone again");
        }
        // Also resets last_audio_, so a microphone that stays silent is tried again about three
        // seconds later, not on each poll. no_audio stays set until a batch arrives, which keeps
        // the warning to one per outage.
        reopen_microphone();
        return !in_.stop->load();
    }

    // The chosen microphone is looked for again only between takes.
    if (status.on_default_microphone.load() && now - last_device_check_ >= kDeviceCheckInterval &&
        !links_.take.is_recording()) {
        last_device_check_ = now;
        if (in_.chosen_microphone) {
            auto found = audio::find_input_device(*links_.capture, *in_.chosen_microphone);
            if (found && *found) {
                found->reset();
                if (reopen) {
                    log::info(kWakeListenerLogTarget, "{}", kUnlocked);
                } else {
                    log::info(kWakeListenerLogTarget,
                              "[Wake] chosen microphone is back, switching to it");
                }
                reopen_microphone();
                return !in_.stop->load();
            }
        }
    }

    if (reopen) {
        log::info(kWakeListenerLogTarget, "{}", kUnlocked);
        reopen_microphone();
        return !in_.stop->load();
    }
    // More than two seconds in one batch, over 96000 samples at 48 kHz, is too old to act on and
    // is thrown away whole.
    if (batch_.size() > 2 * static_cast<std::size_t>(pipeline_.rate())) {
        log::debug(kWakeListenerLogTarget, "[Wake] decoding fell behind, dropping {} samples",
                   batch_.size());
        pipeline_.reset_segmentation();
        return !in_.stop->load();
    }
    // Resetting during the quiet time keeps the tail of an accepted phrase from being heard as the
    // start of the next utterance.
    if (links_.take.take_finishing->load() || now - last_command_ < kQuietAfterCommand) {
        pipeline_.reset_segmentation();
        return !in_.stop->load();
    }

    // Taken before decoding, so the decoder's running time does not shift the phrase start. A
    // segment that began 24000 samples before the batch end gives t0 minus 1.5 s.
    const auto t0 = links_.tasks->now();
    std::optional<Heard> heard;
    pipeline_.process(batch_, [&](const HeardSegment& segment) {
        // Asks directly, since the lock watch updates the slot's flag only about every 100 ms.
        if (links_.take.is_screen_locked()) return false;
        const auto command = decode_and_match(segment.samples);
        if (!command) return false;
        heard = Heard{*command, std::chrono::duration<double>(
                                    static_cast<double>(segment.samples_to_batch_end) / kDecodeRate)};
        return true;
    });
    if (heard) return command_step(*heard, t0);
    return !in_.stop->load();
}

std::optional<WakeCommand> WakeListener::decode_and_match(std::span<const float> segment) {
    fill_decode_audio(segment, decode_audio_);
    const auto text = in_.decoder->decode(decode_audio_);
    if (!text) return std::nullopt;
    // The take's state is read after decoding, so the phrase is matched against what the take is
    // doing now.
    return phrase_command(*text, take_state());
}

bool WakeListener::command_step(const Heard& heard, std::chrono::steady_clock::time_point t0) {
    if (in_.stop->load()) return false;
    // poll cleared reopen_after_unlock earlier, so finding it set means the screen was locked and
    // unlocked again during decoding.
    if (in_.slot->screen_locked.load() || in_.slot->reopen_after_unlock.load()) {
        log::info(kWakeListenerLogTarget,
                  "[Wake] command dropped, the screen locked while it was decoded");
        return true;
    }
    if (heard.command == WakeCommand::Start && links_.take.is_screen_locked()) {
        log::info(kWakeListenerLogTarget, "[Wake] start ignored, the screen is locked");
        return true;
    }
    last_command_ = links_.tasks->now();
    const auto phrase_start =
        t0 - std::chrono::duration_cast<std::chrono::steady_clock::duration>(heard.since_phrase_start);
    log::info(kWakeListenerLogTarget, "[Wake] {}", wake_command_name(heard.command));

    const WakeTakeLinks& take = links_.take;
    switch (heard.command) {
        case WakeCommand::Start:
        case WakeCommand::Stop: {
            const bool stop = heard.command == WakeCommand::Stop;
            // Set before the task is spawned, so the task finds it in place; stopping a paused
            // take leaves it alone.
            if (stop && !take.take_paused->load()) take.sleep_phrase_stop->exchange(true);
            // The task gets its own copy of the links and so does not depend on this listener
            // still existing.
            links_.tasks->spawn([take, stop] { wake_start_take_task(take, stop); });
            break;
        }
        case WakeCommand::Pause:
        case WakeCommand::Resume:
            links_.tasks->spawn([take, command = heard.command, phrase_start] {
                wake_pause_resume_task(take, command, phrase_start);
            });
            break;
    }
    return !in_.stop->load();
}

void WakeListener::reopen_microphone() {
    in_.slot->close_microphone();
    auto opened = open_wake_microphone(links_.recorder_services(), in_.slot->samples,
                                       in_.slot->recording_flag, in_.chosen_microphone);
    if (!opened) {
        // The slot stays empty after a failure, so no batches arrive and the missing-audio guard
        // in poll tries again.
        log::warn(kWakeListenerLogTarget, "[Wake] {}", opened.error());
    } else {
        in_.status->on_default_microphone.store((*opened)->missing_device.has_value());
        // The new microphone may run at another rate. The rate is read before the recorder is
        // moved away, and replacing the pipeline also drops any unfinished utterance.
        pipeline_ = WakePipeline((*opened)->sample_rate, links_.seams);
        in_.slot->install_microphone(std::move(*opened));
    }
    last_audio_ = links_.tasks->now();
}

}  // namespace mt::services::wake_listener
