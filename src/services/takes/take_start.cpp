/*
 * Starts a take: start_recording checks that one may begin, resets the shared state, opens the
 * microphone and launches the background work. A start can be overtaken by a stop, so the take's
 * number is parked in pending_start_take and whichever side swaps it back to 0 first decides the
 * outcome. Waiting for cues takes time, so the lock screen and the take's number are checked again
 * after each wait. When a failure is the start's own, it undoes is_recording; when a stop won, it
 * leaves the state alone.
 */
#include "services/takes/take_start.h"

#include "services/session/live_settings.h"
#include "services/session/running_edition.h"
#include "base/logging.h"
#include "base/text/unicode.h"
#include "platform/clock.h"
#include "services/cleanup/pipeline_flags.h"
#include "services/engines/engine_reload.h"
#include "services/audio/recording_cues.h"
#include "services/takes/recording_monitor.h"
#include "base/text/unicode.h"

#include <array>

namespace mt::services::takes {
namespace {

constexpr std::string_view kTakeStartLogTarget = "marrowtindle_lib::commands::transcription";

// Entries must be lower case, because the name is lowered before the search. The size must equal
// the number of entries: a spare slot would be an empty word, which is found in every name.
constexpr std::array<std::string_view, 25> kRemoteDesktopWords = {
    "remotepc",        "rpcperformance",  "mstsc",       "msrdc",           "remote desktop",
    "windows app",     "citrix",          "wfica",       "cdviewer",        "vmware-view",
    "vmware horizon",  "horizon client",  "anydesk",     "teamviewer",      "splashtop",
    "rustdesk",        "nomachine",       "nxplayer",    "vncviewer",       "vnc viewer",
    "parallels client", "screenconnect",  "gotomypc",    "jump desktop",    "royal tsx",
};

Outcome refuse(std::string_view text) { return std::unexpected(std::string(text)); }

bool cues_on() {
    const std::uint8_t mode = audio::recording_cue_mode().load();
    return mode == audio::kCueBeep || mode == audio::kCueVoice;
}

// Gives the start-phase mark back; false when a stop took it first.
bool take_back_pending(services::AppState& state, std::uint64_t id) {
    // The exchange writes the value it found into its first argument on failure, hence the local
    // copy. Zero means no start is pending, and a mark belonging to another take is left
    // untouched.
    std::uint64_t expected = id;
    return state.pending_start_take->compare_exchange_strong(expected, 0);
}

// Both tests are needed: recording may be on again, but for a later take with a higher number.
bool still_this_take(services::AppState& state, std::uint64_t id) {
    auto recording = state.is_recording->lock();
    return *recording && state.take_counter->load() == id;
}

// Step 3: mark the engine used, or reload it on a thread of its own when none is loaded. A cell
// held by someone else holds an engine in use.
void note_engine_use(const TakeLinks& links) {
    auto& state = *links.state;
    auto held = state.main_engine->try_lock_for(kEngineCellWait, *links.tasks);
    const bool loaded = !held || **held != nullptr;
    // Lets go of the cell before a reload is started, so this thread is not holding it while the
    // engine is loaded.
    held.reset();
    if (loaded) {
        state.last_engine_use->store(platform::unix_seconds(links.clock));
    } else {
        links.engines.start_engine_reload();
    }
}

// Step 29: live typing for a system take into an application that can take typed text.
std::optional<LiveTypingConfig> start_live_typing_if_wanted(const TakeLinks& links,
                                                            const StartOptions& options,
                                                            const std::optional<std::string>& edition,
                                                            bool english) {
    if (!options.system_recording) return std::nullopt;
    const auto target = links.desktop.take_paste_app_name();
    // An unknown target counts as not remote, so a missing name does not prevent live typing.
    const bool remote = target && is_remote_desktop_app(*target);
    if (!links.desktop.auto_paste_enabled()) return std::nullopt;
    if (remote) {
        log::info(kTakeStartLogTarget,
                  "Live typing: off for a remote desktop window, the finished text is typed at "
                  "the stop");
        return std::nullopt;
    }
    // The typing side gets its receiver before the setting is read. With live typing off it is
    // started all the same and finds its channel closed.
    auto [sender, receiver] = live_text_channel();
    links.engines.start_live_typing(target, std::move(receiver));
    if (!services::live_typing_enabled()) return std::nullopt;  // the sender closes here
    return LiveTypingConfig{edition,
                            std::move(sender),
                            links.state->database,
                            options.remove_fillers,
                            options.auto_punctuate,
                            options.snippet_expansion,
                            english};
}

}  // namespace

// Matches anywhere in the name, so "TeamViewer 15" is recognised through "teamviewer". An empty
// name matches nothing.
bool is_remote_desktop_app(std::string_view name) {
    const std::string lower = base::text::to_lower(name);
    for (std::string_view word : kRemoteDesktopWords) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

void reopen_microphone_if_needed(const TakeLinks& links) {
    // The exchange clears the flag as it reads it, even when the slot turns out to be empty.
    const bool went_silent = links.state->microphone_stopped_last_take->exchange(false);
    auto slot = links.recorder_slot.lock();
    if (!*slot) return;
    audio::AudioRecorder& old = **slot;
    std::optional<std::string> device;
    std::string_view reason;
    // A microphone chosen by name is reopened just when it went silent; a change of the system
    // default does not concern it.
    if (old.requested_device) {
        if (!went_silent) return;
        device = old.requested_device;
        reason = "it stopped during the last take";
    } else {
        const auto current = links.desktop.default_input_name();
        // A default that cannot be read, or that has no name, counts as unchanged.
        const bool changed = current && *current && **current != old.device_name;
        if (went_silent) {
            reason = "it stopped during the last take";
        } else if (changed) {
            reason = "the system default changed";
        } else {
            return;
        }
    }
    log::info(kTakeStartLogTarget, "Opening the microphone again ({})", reason);
    // The new recorder is opened while the old one is still in the slot, which is what makes it
    // possible to keep the old one on failure. An empty device asks for the system default.
    auto opened = links.desktop.open_recorder(device);
    if (!opened) {
        log::warn(kTakeStartLogTarget,
                  "Could not open the microphone again, keeping the old one: {}", opened.error());
        return;
    }
    links.state->capture_sample_rate->set((*opened)->sample_rate);
    audio::set_audio_input_status(**opened);
    // The reference `old` is invalid from here on.
    slot->reset();
    *slot = std::move(*opened);
}

Outcome start_recording(const TakeLinks& links, const StartOptions& options) {
    auto& state = *links.state;
    log::info(kTakeStartLogTarget, "Starting audio recording... system_recording={}",
              options.system_recording);
    // A take still being finished would share the state reset below, so this test comes before
    // anything is changed.
    if (state.take_finishing->load()) return refuse(kStillFinishing);
    note_engine_use(links);

    auto edition = links.store.recover_edition_dictionary("start_recording");
    if (!edition) return std::unexpected(edition.error());
    cleanup::set_is_healthcare_take(*edition && **edition == "healthcare");

    if (state.is_recording->get()) return refuse(kAlreadyRecording);
    state.sleep_phrase_stop->store(false);
    state.unsilenced_pause_count->store(0);
    reopen_microphone_if_needed(links);
    state.take_samples->lock()->clear();
    state.samples_at_resume->store(0);
    state.is_recording->set(true);
    state.take_paused->store(false);
    // fetch_add returns the earlier value: from 4, this take becomes 5. Counting from 1 leaves 0
    // free to mean that no start is pending.
    const std::uint64_t id = state.take_counter->fetch_add(1) + 1;

    if (links.desktop.is_screen_locked()) {
        state.is_recording->set(false);
        return refuse(kScreenLocked);
    }
    state.screen_locked_during_take->store(false);
    const bool with_cues = cues_on();
    // From here until the mark is taken back, a stop can claim the start and end it without
    // transcribing.
    state.pending_start_take->store(id);

    audio::wait_until_no_cue(*links.tasks);

    // The take was ended during the wait. is_recording is not touched, since it may by now belong
    // to a newer take.
    if (!still_this_take(state, id)) {
        take_back_pending(state, id);
        return refuse(kStoppedBeforeStartSound);
    }
    // Without cues the start phase ends here, and later stops take the full path. With cues the
    // mark stays until the start cue has played.
    if (!with_cues && !take_back_pending(state, id)) return refuse(kStoppedBeforeStartSound);
    if (links.desktop.is_screen_locked()) {
        take_back_pending(state, id);
        state.is_recording->set(false);
        return refuse(kScreenLocked);
    }
    {
        auto slot = links.recorder_slot.lock();
        if (!*slot) {
            state.is_recording->set(false);
            if (with_cues) take_back_pending(state, id);
            return refuse(kRecorderNotInitialized);
        }
        audio::AudioRecorder& recorder = **slot;
        // Set before the recorder starts, so that no part of the cue gets into the take.
        recorder.paused->store(with_cues);
        if (auto started = recorder.start(*links.tasks); !started) {
            state.is_recording->set(false);
            // Without cues the mark was already given back above.
            if (with_cues) take_back_pending(state, id);
            log::error(kTakeStartLogTarget, "Microphone did not start: {}", started.error().text());
            return refuse(kMicrophoneCouldNotStart);
        }
        if (links.desktop.is_screen_locked()) (void)recorder.pause();
    }

    if (with_cues) {
        links.desktop.play_start_cue();
        // Losing this swap means a stop came during the cue and has already ended the capture.
        if (!take_back_pending(state, id)) return refuse(kStoppedBeforeStartSound);
        if (!still_this_take(state, id)) return refuse(kStoppedBeforeStartSound);
        if (!links.desktop.is_screen_locked()) {
            auto slot = links.recorder_slot.lock();
            // Audio is let through unless the user paused the take while the cue was playing.
            if (*slot && !state.take_paused->load()) (*slot)->paused->store(false);
        }
    }

    state.stop_requested->store(false);
    state.system_recording->store(options.system_recording);
    state.auto_punctuate->store(options.auto_punctuate);
    // Leftovers of the previous take are cleared before the monitor and the streaming begin.
    state.live_typed_text->lock()->clear();
    state.live_typed_count->store(0);
    state.take_text_b->lock()->clear();
    state.take_counter_a->store(0);
    state.streamed_text->lock()->clear();
    state.streamed_samples->store(0);
    links.desktop.refresh_tray_menu();
    spawn_recording_monitor(links);

    const bool english = links.engines.language_is_english();
    auto live_typing = start_live_typing_if_wanted(links, options, *edition, english);
    if (services::live_preview_enabled()) {
        std::string language = links.engines.current_language();
        // Both the test of live_typing and this use of the language must precede the moves in the
        // next call.
        if (live_typing) links.engines.prewarm_streaming_engine(language);
        links.engines.start_streaming_transcription(
            {id, options.system_recording, english, std::move(live_typing), std::move(language)});
    } else {
        log::info(kTakeStartLogTarget,
                  "Engine does not support background streaming (legacy Whisper) — skipping "
                  "streaming loop. Full transcription on stop.");
    }
    return {};
}

}  // namespace mt::services::takes
