#pragma once
// Progress of an engine that decodes long audio in chunks: the engine hands each chunk's record
// to a per-thread sink, which the caller installs before the call and which turns the records
// into "transcription-chunk" events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "services/engines/event_emitter.h"

namespace mt::services {

struct ChunkProgress {
    uint32_t index = 0;  // 1-based
    uint32_t count = 0;
    float done_units = 0;
    float current_units = 0;
    float total_units = 0;
    bool operator==(const ChunkProgress&) const = default;
};

// One chunked call's bookkeeping: the units of each chunk (its seconds, but at least a
// minimum, so a short last chunk does not make the bar jump).
struct ChunkPlan {
    std::vector<float> units;
    float total_units = 0;
    float done_units = 0;
};

// Units of chunks of the given lengths in samples, at least `minimum_units` each.
ChunkPlan make_chunk_plan(const std::vector<std::size_t>& chunk_samples, float minimum_units);

// Before chunk k is decoded: hands the sink its start record (only when there are two chunks
// or more).
void report_chunk_start(const ChunkPlan& plan, std::size_t k);
// After chunk k was decoded: counts its units done and, after the last of two or more chunks,
// hands the sink the completion record.
void report_chunk_progress(ChunkPlan& plan, std::size_t k);

// Installs the calling thread's sink, replacing any earlier one: every record becomes a
// "transcription-chunk" event with the caller's share of the progress bar (floor to ceil).
void set_chunk_progress_sink(EventEmitter emit, float floor, float ceil);
// Installs a sink that receives the records themselves.
void set_chunk_progress_receiver(std::function<void(const ChunkProgress&)> receiver);
void clear_chunk_progress_sink();
bool has_chunk_progress_sink();

}  // namespace mt::services
