#include "services/takes/transcription_progress.h"

#include <cmath>
#include <string>
#include <utility>

namespace mt::services {

void emit_transcription_progress(const EventEmitter& emit, float progress,
                                 std::optional<std::string_view> text) {
    if (!emit) return;
    nlohmann::ordered_json payload;
    payload["progress"] = std::isfinite(progress) ? nlohmann::ordered_json(progress) : nullptr;
    payload["partial_text"] = text ? nlohmann::ordered_json(std::string(*text)) : nullptr;
    try {
        emit("transcription-progress", payload);
    } catch (...) {
        // The pages may be gone; the run goes on without them.
    }
}

ProgressCallback report_transcription_progress(EventEmitter emit, float start, float span) {
    return [emit = std::move(emit), start, span](float fraction, std::optional<std::string_view> text) {
        emit_transcription_progress(emit, start + fraction * span, text);
    };
}

}  // namespace mt::services
