/*
 * Keeps a thread's trace in a thread-local optional whose presence is the on switch, so threads
 * share nothing and need no lock.
 */
#include "services/cleanup/stage_trace.h"

namespace mt::services::cleanup {
namespace {

thread_local std::optional<StageTrace> t_stage_trace;

}  // namespace

void record_stage_trace(std::string_view label, std::string_view text) {
    // Only the text is copied; the label stays a view, so its characters must outlive the trace.
    if (t_stage_trace) t_stage_trace->emplace_back(label, std::string(text));
}

bool stage_trace_active() { return t_stage_trace.has_value(); }

void start_stage_trace() { t_stage_trace.emplace(); }

StageTrace take_stage_trace() {
    StageTrace trace;
    if (t_stage_trace) trace = std::move(*t_stage_trace);
    // A moved-from vector still leaves the optional engaged, so this reset is what switches
    // tracing off.
    t_stage_trace.reset();
    return trace;
}

}  // namespace mt::services::cleanup
