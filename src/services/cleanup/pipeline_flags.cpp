/*
 * Holds two independent flags that threads load and store without a lock, and writes a log line
 * each time the legal one is set.
 */
#include "services/cleanup/pipeline_flags.h"

#include "base/logging.h"

#include <atomic>

namespace mt::services::cleanup {
namespace {

std::atomic<bool> g_healthcare_take{false};
std::atomic<bool> g_legal_citations{true};

}  // namespace

// Relaxed order is enough here because no other data is handed over through the flag.
bool is_healthcare_take() { return g_healthcare_take.load(std::memory_order_relaxed); }
void set_is_healthcare_take(bool healthcare) {
    g_healthcare_take.store(healthcare, std::memory_order_relaxed);
}

bool legal_citations_enabled() { return g_legal_citations.load(std::memory_order_relaxed); }
void set_legal_citations_enabled(bool enabled) {
    g_legal_citations.store(enabled, std::memory_order_relaxed);
    log::info("marrowtindle_lib::commands::transcription", "legal citation formatting: {}",
              enabled ? "on" : "off");
}

}  // namespace mt::services::cleanup
