#pragma once
// The finishing run of a dictation take: decode the stopped take whole, take out the spoken
// control phrases, answer command takes, clean up, save, audit, and hand back the result.

#include "base/task_scheduler.h"
#include "services/audio/audio_preparation.h"
#include "services/cleanup/pipeline.h"
#include "services/history/database_access.h"
#include "services/takes/finishing_input.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mt::services {

inline constexpr std::string_view kNoSpeechDetected = "No speech detected in recording";
inline constexpr std::string_view kEngineNotInitialized = "Engine not initialized";
inline constexpr std::string_view kEngineBusyTooLong =
    "Marrowtindle was busy with another transcription for too long, so this recording was not "
    "transcribed. Try again when the other transcription finishes.";
inline constexpr std::string_view kFinalizingText = "Finalizing transcription...";
inline constexpr std::string_view kTranscribingText = "Transcribing...";

// The take's text on its way through the run, with what speaker labelling adds to it.
struct TakeText {
    std::string text;
    std::optional<std::vector<SpeakerSegment>> speaker_segments;
    std::optional<std::string> speaker_label_warning;
};

// What the run uses of the program besides its input.
struct FinishingServices {
    base::TaskScheduler* tasks = nullptr;  // the engine wait's clock and sleeps
    std::shared_ptr<const std::atomic<bool>> cancel_requested;
    std::shared_ptr<const std::atomic<std::uint64_t>> live_typed_chars;
    cleanup::CleanupServices cleanup;  // the database reads, the correction, the clipboard
    // The application a hot-key take will be pasted into; empty when none is known.
    std::function<std::string()> paste_app_name;
    // The edition the audit log names (the running one, not the input's).
    std::function<std::string()> audit_edition;
    const audio::AudioSeams* seams = nullptr;  // null: WebRTC's suppressor and detector
    // Speaker labelling of a take that is not a command, when the input asks for it: may set
    // segments and a warning, or end the run with an error. Unset, the take keeps its text.
    std::function<std::expected<void, std::string>(const FinishingInput&, TakeText&)> label_speakers;
};

std::expected<TranscriptionResult, std::string> transcribe_take(FinishingInput input,
                                                                const FinishingServices& services);

// The input's database cell as its users reach it: under the cell's lock.
WithDatabase take_database(const FinishingInput& input);

// The take's source name: "system_hotkey" for a hot-key take, else "microphone".
std::string take_source(const FinishingSwitches& switches);

}  // namespace mt::services
