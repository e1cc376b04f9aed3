#include "services/engines/engine_links.h"

#include <atomic>

namespace mt::services {
namespace {

// Each link is read on engine worker threads while start-up may still be installing them.
std::atomic<bool (*)()> g_import_worker{nullptr};
std::atomic<bool (*)()> g_cancel_requested{nullptr};
std::atomic<bool (*)()> g_healthcare{nullptr};
std::atomic<std::string (*)(std::string_view)> g_loops{nullptr};
std::atomic<std::string (*)(std::string_view)> g_decoder_repetitions{nullptr};

}  // namespace

void install_engine_links(const EngineLinks& links) {
    g_import_worker = links.this_thread_is_import_worker;
    g_cancel_requested = links.import_cancel_requested;
    g_healthcare = links.is_healthcare_take;
    g_loops = links.collapse_repetition_loops;
    g_decoder_repetitions = links.collapse_decoder_repetitions;
}

bool this_thread_is_import_worker() {
    auto link = g_import_worker.load();
    return link != nullptr && link();
}

bool import_cancel_requested() {
    auto link = g_cancel_requested.load();
    return link != nullptr && link();
}

bool is_healthcare_take() {
    auto link = g_healthcare.load();
    return link != nullptr && link();
}

std::string collapse_repetition_loops(std::string_view text) {
    auto link = g_loops.load();
    return link != nullptr ? link(text) : std::string(text);
}

std::string collapse_decoder_repetitions(std::string_view text) {
    auto link = g_decoder_repetitions.load();
    return link != nullptr ? link(text) : std::string(text);
}

}  // namespace mt::services
