#pragma once
// The start of a take: the refusals (a take still finishing, one already recording, a locked
// screen), the reset of the take's values, the wait for a cue still playing, the microphone
// opened with its audio discarded until the start cue has ended, and the take's background
// work (the recording monitor, live typing, the streaming transcription).

#include "services/takes/take_links.h"

#include <optional>
#include <string>
#include <string_view>

namespace mt::services::takes {

inline constexpr std::string_view kStillFinishing =
    "Still finishing the last dictation. Try again in a moment.";
inline constexpr std::string_view kAlreadyRecording = "Already recording";
inline constexpr std::string_view kScreenLocked = "The screen is locked";
inline constexpr std::string_view kStoppedBeforeStartSound =
    "Stopped before the start sound finished, so nothing was recorded.";
inline constexpr std::string_view kRecorderNotInitialized = "Audio recorder not initialized";
inline constexpr std::string_view kMicrophoneCouldNotStart =
    "The microphone could not start. Check that it is connected, or choose another microphone "
    "in Settings.";

// The start command's switches; absent values take these defaults.
struct StartOptions {
    bool system_recording = false;
    bool auto_punctuate = true;
    bool remove_fillers = false;
    bool snippet_expansion = true;
};

Outcome start_recording(const TakeLinks& links, const StartOptions& options);

// Opens the microphone again when it went silent during the last take, or when it follows the
// system default and the default changed. A failed open keeps the old recorder.
void reopen_microphone_if_needed(const TakeLinks& links);

// The name (any case) belongs to a remote-desktop client, where live typing cannot work.
bool is_remote_desktop_app(std::string_view name);

}  // namespace mt::services::takes
