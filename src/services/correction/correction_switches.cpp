/*
 * Holds two process-wide atomics, a switch and a counter; turning the switch off also advances the
 * counter, so whoever kept an earlier generation value sees by comparing that it no longer stands.
 */
#include "services/correction/correction_switches.h"

namespace mt::services::correction {
namespace {

std::atomic<bool> g_learn_from_retyped{false};
std::atomic<std::uint64_t> g_paste_watch_generation{0};

}  // namespace

bool learn_from_retyped() { return g_learn_from_retyped.load(std::memory_order_relaxed); }

void set_learn_from_retyped(bool enabled) {
    g_learn_from_retyped.exchange(enabled);
    if (!enabled) advance_paste_watch_generation();
}

std::uint64_t paste_watch_generation() { return g_paste_watch_generation.load(std::memory_order_acquire); }

std::uint64_t advance_paste_watch_generation() {
    return g_paste_watch_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace mt::services::correction
