#include "services/engines/chunk_progress.h"

#include <algorithm>
#include <utility>

namespace mt::services {
namespace {

thread_local std::function<void(const ChunkProgress&)> t_sink;

void hand_to_sink(const ChunkProgress& record) {
    if (!t_sink) return;
    // The sink may not install or clear a sink, so calling it through a copy is never needed.
    t_sink(record);
}

}  // namespace

ChunkPlan make_chunk_plan(const std::vector<std::size_t>& chunk_samples, float minimum_units) {
    ChunkPlan plan;
    plan.units.reserve(chunk_samples.size());
    for (std::size_t samples : chunk_samples) {
        const float units = std::max(static_cast<float>(samples) / 16000.0f, minimum_units);
        plan.units.push_back(units);
        plan.total_units += units;
    }
    return plan;
}

void report_chunk_start(const ChunkPlan& plan, std::size_t k) {
    const std::size_t n = plan.units.size();
    if (n < 2 || k >= n) return;
    hand_to_sink({static_cast<uint32_t>(k + 1), static_cast<uint32_t>(n), plan.done_units,
                  plan.units[k], plan.total_units});
}

void report_chunk_progress(ChunkPlan& plan, std::size_t k) {
    const std::size_t n = plan.units.size();
    if (k < n) plan.done_units += plan.units[k];
    if (n >= 2 && k + 1 == n) {
        hand_to_sink({static_cast<uint32_t>(n), static_cast<uint32_t>(n), plan.total_units, 0.0f,
                      plan.total_units});
    }
}

void set_chunk_progress_sink(EventEmitter emit, float floor, float ceil) {
    set_chunk_progress_receiver([emit = std::move(emit), floor, ceil](const ChunkProgress& record) {
        nlohmann::ordered_json payload;
        payload["index"] = record.index;
        payload["count"] = record.count;
        payload["done_units"] = record.done_units;
        payload["current_units"] = record.current_units;
        payload["total_units"] = record.total_units;
        payload["floor"] = floor;
        payload["ceil"] = ceil;
        emit("transcription-chunk", payload);
    });
}

void set_chunk_progress_receiver(std::function<void(const ChunkProgress&)> receiver) {
    t_sink = std::move(receiver);
}

void clear_chunk_progress_sink() { t_sink = nullptr; }

bool has_chunk_progress_sink() { return static_cast<bool>(t_sink); }

}  // namespace mt::services
