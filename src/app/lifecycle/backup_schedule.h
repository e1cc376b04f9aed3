#pragma once
// The hourly backup timer: first run 120 s after the start, then every 3600 s; a tick taken late
// fires once and the next one is due an hour after it.

#include "base/task_scheduler.h"

#include <chrono>
#include <functional>
#include <memory>

namespace mt::app {

struct AppHandle;

inline constexpr std::chrono::seconds kFirstBackupDelay{120};
inline constexpr std::chrono::seconds kBackupPeriod{3600};

// `tick` runs on the blocking pool at every tick.
void schedule_backup_ticks(std::shared_ptr<base::TaskScheduler> tasks, std::function<void()> tick);

// Starts the schedule of the automatic backup `job` for `app`.
void schedule_automatic_backups(AppHandle& app, std::function<void(AppHandle&)> job);

}  // namespace mt::app
