#include "services/audio/live_preview.h"

#include "base/logging.h"

#include <algorithm>
#include <cassert>

namespace mt::services::audio {
namespace {

constexpr std::string_view kLivePreviewLogTarget = "marrowtindle_lib::services::audio_capture";
constexpr std::size_t kClosingSilence = 36;     // unvoiced frames that close a region
constexpr std::size_t kShortestRegion = 20;     // voiced span, in frames
constexpr std::size_t kPadBefore = 1920;        // 120 ms
constexpr std::size_t kPadAfter = 2400;         // 150 ms
constexpr std::size_t kMinimumAudio = 16000;    // 1 s
constexpr std::size_t kShortLimit = 112000;     // 7 s
constexpr std::size_t kLongLimit = 320000;      // 20 s
constexpr std::size_t kLongFrom = 128001;
constexpr std::size_t kEdge = 8000;             // 0.5 s
constexpr std::size_t kSilentDropFrom = 32001;  // more than 2 s
constexpr std::size_t kTrailingPause = 7200;    // 450 ms
constexpr std::size_t kGapPause = 2400;         // 150 ms
constexpr std::size_t kPhraseSpeech = 6400;     // 400 ms

std::size_t speech_before(const std::vector<SpeechRegion>& regions, std::size_t cut) {
    std::size_t total = 0;
    for (const auto& r : regions) {
        const std::size_t end = std::min(r.end, cut);
        if (end > r.start) total += end - r.start;
    }
    return total;
}

std::size_t gap_after(const std::vector<SpeechRegion>& regions, std::size_t i) {
    const auto& a = regions[i];
    const auto& b = regions[i + 1];
    return b.start > a.end ? b.start - a.end : 0;
}

}  // namespace

std::size_t clamp_preview_window(std::size_t x, std::size_t upper) {
    assert(upper >= kMinimumAudio);
    return std::clamp(x, kMinimumAudio, upper);
}

std::vector<SpeechRegion> find_speech_regions(std::span<const float> prepared,
                                              const AudioSeams& seams) {
    const auto voiced = classify_frames(prepared, seams);
    std::vector<SpeechRegion> regions;
    bool open = false;
    std::size_t first = 0, last = 0, silence = 0;
    auto close = [&] {
        open = false;
        if (last + 1 < first + kShortestRegion) return;
        const std::size_t start = first * kVadFrame;
        regions.push_back({start > kPadBefore ? start - kPadBefore : 0,
                           std::min(prepared.size(), (last + 1) * kVadFrame + kPadAfter)});
    };
    for (std::size_t f = 0; f < voiced.size(); ++f) {
        if (voiced[f]) {
            if (!open) {
                open = true;
                first = f;
            }
            last = f;
            silence = 0;
        } else if (open && ++silence == kClosingSilence) {
            close();
        }
    }
    if (open) close();
    return regions;
}

PreviewDecision decide_preview(std::vector<SpeechRegion> regions, std::size_t n,
                               const std::function<std::size_t(std::size_t end)>& scan) {
    using enum CommitDecision;
    if (n < kMinimumAudio) return {Wait, 0};
    const std::size_t limit = n >= kLongFrom ? kLongLimit : kShortLimit;
    const std::size_t window = std::min(n, limit);
    for (auto& r : regions) r.end = std::min(r.end, window);
    std::erase_if(regions, [](const SpeechRegion& r) { return r.end <= r.start; });

    if (regions.empty()) {
        if (n >= kSilentDropFrom) return {Drop, window - kEdge};
        return {Wait, 0};
    }
    const std::size_t lead = regions.front().start > kEdge ? regions.front().start - kEdge : 0;
    if (lead >= kMinimumAudio) return {Drop, lead};

    // The latest pause: the trailing silence first, then the gaps from the last to the first.
    std::optional<std::size_t> cut;
    const std::size_t tail_start = regions.back().end;
    if (window - tail_start >= kTrailingPause) cut = tail_start + (window - tail_start) / 2;
    for (std::size_t i = regions.size() - 1; !cut && i > 0; --i) {
        const std::size_t gap = gap_after(regions, i - 1);
        if (gap >= kGapPause) cut = regions[i - 1].end + gap / 2;
    }
    if (cut) return {speech_before(regions, *cut) >= kPhraseSpeech ? Commit : Drop, *cut};

    if (n < limit) return {speech_before(regions, window) >= kPhraseSpeech ? Tail : Wait, 0};

    // The speaker has not paused for the whole window: force a cut.
    std::size_t widest = 0, widest_at = 0;
    for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
        const std::size_t gap = gap_after(regions, i);
        if (gap >= widest && gap > 0) {
            widest = gap;
            widest_at = regions[i].end + gap / 2;
        }
    }
    if (widest > 0) return {Commit, widest_at};
    // The scan looks 3 s back from a window of at least 7 s.
    assert(window >= kShortLimit);
    return {Commit, clamp_preview_window(scan(window), window - kEdge)};
}

LivePreviewResult live_preview_audio_task(std::span<const float> samples, std::uint32_t rate,
                                          bool skip_suppression, bool has_stream,
                                          const AudioSeams& seams) {
    LivePreviewResult result;
    auto prepared = prepare_take_audio(samples, rate, skip_suppression, seams);
    if (!prepared) {
        result.failed = true;
        return result;
    }
    result.prepared_length = prepared->size();
    if (prepared->empty()) return result;

    const auto regions = find_speech_regions(*prepared, seams);
    std::size_t covered = 0;
    for (const auto& r : regions) covered += r.end - r.start;
    log::info(kLivePreviewLogTarget, "Speech regions: {} regions covering {:.1f}s of {:.1f}s",
              regions.size(), double(covered) / 16000.0, double(prepared->size()) / 16000.0);

    const std::size_t n = prepared->size();
    const auto decision = decide_preview(regions, n, [&](std::size_t end) {
        return scan_recent_speech(*prepared, end, seams);
    });
    result.decision = decision.decision;
    result.cut = decision.cut;
    if (decision.decision == CommitDecision::Commit) {
        result.audio = PreviewAudio{std::move(*prepared), std::min(decision.cut, n)};
    } else if (decision.decision == CommitDecision::Tail && !has_stream) {
        result.audio = PreviewAudio{std::move(*prepared), n};
    }
    return result;
}

}  // namespace mt::services::audio
