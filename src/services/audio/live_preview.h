#pragma once
// The live preview's look at a take's newest audio: it prepares the audio, finds the stretches
// of speech and tells the streaming loop what to do now: wait, drop silence at the front,
// decode everything as a provisional tail, or commit a phrase up to a pause.

#include "services/audio/audio_preparation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace mt::services::audio {

enum class CommitDecision { Wait, Drop, Tail, Commit };

// A stretch [start, end) of the prepared 16 kHz audio.
struct SpeechRegion {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const SpeechRegion&, const SpeechRegion&) = default;
};

struct PreviewAudio {
    std::vector<float> samples;  // the prepared audio
    std::size_t decode_end = 0;  // Tail: its length; Commit: the cut, at most its length
};

struct LivePreviewResult {
    CommitDecision decision = CommitDecision::Wait;
    std::size_t cut = 0;  // Drop and Commit
    std::size_t prepared_length = 0;  // 16 kHz samples the window became
    std::optional<PreviewAudio> audio;
    bool failed = false;  // the preparation failed; nothing else is set
};

// The blocking task over the take's samples since the last commit point (at the capture rate).
// `skip_suppression` goes to prepare_take_audio; `has_stream` (the take decodes with the
// streaming engine) keeps the audio out of a Tail.
LivePreviewResult live_preview_audio_task(std::span<const float> samples, std::uint32_t rate,
                                          bool skip_suppression, bool has_stream,
                                          const AudioSeams& seams = webrtc_seams());

// Regions of at least 20 voiced frames, closed by 36 unvoiced ones, padded by 120 ms before and
// 150 ms after.
std::vector<SpeechRegion> find_speech_regions(std::span<const float> prepared,
                                              const AudioSeams& seams);

struct PreviewDecision {
    CommitDecision decision = CommitDecision::Wait;
    std::size_t cut = 0;
};
// The decision for prepared audio of `n` samples with these regions; `scan` answers the quiet
// split point for a window end (scan_recent_speech).
PreviewDecision decide_preview(std::vector<SpeechRegion> regions, std::size_t n,
                               const std::function<std::size_t(std::size_t end)>& scan);

// x limited to [16000, upper]; upper must be at least 16000.
std::size_t clamp_preview_window(std::size_t x, std::size_t upper);

}  // namespace mt::services::audio
