#pragma once
// What the engines take from subsystems built elsewhere. Start-up installs the real functions;
// until then the defaults below apply (no import is ever cancelled, no healthcare take, the
// repetition repairs leave the text unchanged).

#include <string>
#include <string_view>

namespace mt::services {

inline constexpr std::string_view kImportCancelled = "Import cancelled.";

struct EngineLinks {
    // The running audio-file import's worker mark of the calling thread.
    bool (*this_thread_is_import_worker)() = nullptr;
    // The process-wide import cancel state equals "cancel requested".
    bool (*import_cancel_requested)() = nullptr;
    // The clean-up subsystem's process-wide healthcare flag and its two repetition repairs.
    bool (*is_healthcare_take)() = nullptr;
    std::string (*collapse_repetition_loops)(std::string_view text) = nullptr;
    std::string (*collapse_decoder_repetitions)(std::string_view text) = nullptr;
};

void install_engine_links(const EngineLinks& links);

bool this_thread_is_import_worker();
bool import_cancel_requested();
// Both of the above: the decode on this thread must stop with "Import cancelled.".
inline bool import_cancelled_on_this_thread() {
    return this_thread_is_import_worker() && import_cancel_requested();
}
bool is_healthcare_take();
std::string collapse_repetition_loops(std::string_view text);
std::string collapse_decoder_repetitions(std::string_view text);

}  // namespace mt::services
