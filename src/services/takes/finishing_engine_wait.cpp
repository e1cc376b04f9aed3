#include "services/takes/finishing_engine_wait.h"

#include "services/takes/transcription_progress.h"

namespace mt::services {
namespace {

constexpr std::chrono::milliseconds kFirstNotice{1'000};
constexpr std::chrono::milliseconds kNoticeEvery{5'000};

// The next notice after `waited`: the next multiple of five seconds (a loaded machine may have
// slept past several, and the pages need only one).
std::chrono::milliseconds notice_after(std::chrono::milliseconds waited) {
    return (waited / kNoticeEvery + 1) * kNoticeEvery;
}

}  // namespace

EngineWait wait_for_engine(EngineSlot& slot, base::TaskScheduler& tasks,
                           const std::atomic<bool>& cancel_requested, const EventEmitter& emit) {
    const auto start = tasks.now();
    std::chrono::milliseconds next_notice = kFirstNotice;
    while (true) {
        auto held = slot.try_lock();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(tasks.now() - start);
        if (held) return EngineWait{std::move(held), waited};
        if (waited > kEngineWaitLimit || cancel_requested.load()) return EngineWait{std::nullopt, waited};
        if (waited >= next_notice) {
            emit_transcription_progress(emit, kProgressUnknown, kWaitingForEngineText);
            next_notice = notice_after(waited);
        }
        tasks.sleep_for(kEngineWaitStep);
    }
}

}  // namespace mt::services
