#pragma once
// How the Parakeet engine cuts long audio into windows, at quiet places or with fixed overlaps,
// and joins the window texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/engines/speech_engine.h"

namespace mt::services {

struct ParakeetWindow {
    std::size_t start = 0;
    std::size_t end = 0;       // exclusive; the next window starts here
    bool quiet_cut = false;    // the cut at `end` lies in a quiet stretch
    bool operator==(const ParakeetWindow&) const = default;
};

struct QuietCut {
    std::size_t at = 0;
    bool quiet = false;
};

// The cut inside [start, start + window) at the middle of the quietest 300 ms of the window's
// last third.
QuietCut find_quiet_cut(Samples samples, std::size_t start, std::size_t window_seconds);

// The quiet-cut plan of `samples` for windows of `window_seconds` (already at least 20).
std::vector<ParakeetWindow> plan_quiet_windows(Samples samples, std::size_t window_seconds);

// Joins the text so far with the next window's text, dropping the words their overlap repeats.
std::string merge_window_texts(std::string_view so_far, std::string_view next);

}  // namespace mt::services
