#pragma once
// A per-thread record of (stage label, text after the stage) for the clean-up pipeline. It is
// absent unless a thread switches it on, so recording normally costs one check.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mt::services::cleanup {

using StageTrace = std::vector<std::pair<std::string_view, std::string>>;

// Appends (label, copy of text) when the calling thread's trace exists.
void record_stage_trace(std::string_view label, std::string_view text);
// Whether the calling thread records, for a stage whose explanation costs work to put together.
bool stage_trace_active();

// Switches tracing on for this thread (an empty trace) until it is taken.
void start_stage_trace();
// The trace so far, switching tracing off; empty when it was off.
StageTrace take_stage_trace();

}  // namespace mt::services::cleanup
