#pragma once
// Drops the main engine after five minutes without use, when the user switched idle unloading
// on; the next take loads it again from the reload configuration.

#include <chrono>
#include <memory>

#include "services/engines/engine_host.h"

namespace mt::services {

inline constexpr std::chrono::seconds kIdleUnloadTick{30};
inline constexpr uint64_t kIdleUnloadSecs = 300;

// One look at the engine: drops it when every condition holds. True when it was dropped.
bool idle_unload_tick(const EngineHost& host);

// Ticks at once and then every 30 s on the host's scheduler, for ever.
void idle_unload_task(std::shared_ptr<const EngineHost> host);

}  // namespace mt::services
