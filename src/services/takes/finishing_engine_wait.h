#pragma once
// How the hot-key road of a finishing run waits for a main engine that another decode holds:
// on the engine's lock itself, so the run has the engine the moment it is released, with a
// note to the pages at 1 s and every 5 s, giving up after 900 s or at a cancel (seen within
// kCancelCheckStep).

#include "base/guarded.h"
#include "base/task_scheduler.h"
#include "services/engines/event_emitter.h"
#include "services/engines/speech_engine.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace mt::services {

using EngineSlot = base::Guarded<std::shared_ptr<SpeechEngine>>;

inline constexpr std::chrono::milliseconds kEngineWaitLimit{899'999};
inline constexpr std::chrono::milliseconds kCancelCheckStep{100};
inline constexpr std::string_view kWaitingForEngineText = "Waiting for the current transcription to finish...";

struct EngineWait {
    std::optional<EngineSlot::Locked> held;  // none: the run gives up
    std::chrono::milliseconds waited{0};     // measured on the scheduler's clock
};

EngineWait wait_for_engine(EngineSlot& slot, base::TaskScheduler& tasks,
                           const std::atomic<bool>& cancel_requested, const EventEmitter& emit);

}  // namespace mt::services
