#include "services/takes/finishing_engine_wait.h"

#include "services/takes/transcription_progress.h"

#include <algorithm>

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
    using std::chrono::milliseconds;
    const auto start = tasks.now();
    const auto waited_now = [&] { return std::chrono::duration_cast<milliseconds>(tasks.now() - start); };
    milliseconds next_notice = kFirstNotice;
    if (auto held = slot.try_lock()) return EngineWait{std::move(held), milliseconds(0)};
    while (true) {
        milliseconds waited = waited_now();
        if (waited > kEngineWaitLimit || cancel_requested.load()) return EngineWait{std::nullopt, waited};
        if (waited >= next_notice) {
            emit_transcription_progress(emit, kProgressUnknown, kWaitingForEngineText);
            next_notice = notice_after(waited);
        }
        // Sleeps on the lock until the next notice, the limit or the next look at the cancel.
        const milliseconds slice =
            std::min({kCancelCheckStep, next_notice - waited, kEngineWaitLimit + milliseconds(1) - waited});
        if (auto held = slot.try_lock_for(slice, tasks)) return EngineWait{std::move(held), waited_now()};
    }
}

}  // namespace mt::services
