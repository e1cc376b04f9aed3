#pragma once
// "transcription-progress": where the bar of a take's finishing run or of a file import stands,
// with the step text under it. Shared by both, so their pages read one payload.

#include "services/engines/event_emitter.h"
#include "services/engines/speech_engine.h"

#include <optional>
#include <string_view>

namespace mt::services {

// A step whose length is unknown: no bar position, only its text.
inline constexpr float kProgressUnknown = -1.0f;

// Emits {"progress", "partial_text"} (null without a text); a failure to emit is dropped.
void emit_transcription_progress(const EventEmitter& emit, float progress,
                                 std::optional<std::string_view> text);

// The engine's progress callback for the caller's part of the bar [start, start + span]: emits
// start + fraction × span with the engine's own text.
ProgressCallback report_transcription_progress(EventEmitter emit, float start, float span);

}  // namespace mt::services
