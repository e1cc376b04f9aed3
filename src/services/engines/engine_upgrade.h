#pragma once
// The background upgrade to the high-accuracy engine: download its files, load it, prove a
// graphics card fast enough, and swap it in between takes; one upgrade at a time, with one
// queued request that the last asker wins.

#include <expected>
#include <string>

#include "services/engines/engine_host.h"

namespace mt::services {

// Starts the upgrade on a thread of its own, or queues the target while one runs. Returns at
// once.
void start_engine_upgrade(const EngineHost& host, const UpgradeTarget& target);

// One upgrade's steps; the error texts are the ones upgrade_engine_task sorts on. Blocking.
std::expected<void, std::string> run_engine_upgrade(const EngineHost& host, const UpgradeTarget& target);

// Runs the steps, reports the outcome to the windows, the engine state and the log, and starts
// the queued target. Blocking.
void upgrade_engine_task(const EngineHost& host, const UpgradeTarget& target);

}  // namespace mt::services
