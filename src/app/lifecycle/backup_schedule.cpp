#include "app/lifecycle/backup_schedule.h"

#include "app/runtime/app_handle.h"
#include "app/runtime/runtime_scheduler.h"
#include "platform/posix/allocator_memory.h"

namespace mt::app {

namespace {

constexpr std::chrono::milliseconds kLateTick{5};

void tick_at(std::shared_ptr<base::TaskScheduler> tasks,
             std::shared_ptr<std::function<void()>> tick,
             std::chrono::steady_clock::time_point due) {
    const auto wait = due - tasks->now();
    auto& scheduler = *tasks;
    scheduler.spawn_after(wait.count() > 0 ? wait : std::chrono::nanoseconds(0),
                          [tasks = std::move(tasks), tick = std::move(tick), due]() mutable {
                              const auto taken = tasks->now();
                              tasks->spawn_blocking([tick] { (*tick)(); });
                              // A late tick fires once; the hour counts from when it was taken.
                              const auto next =
                                  taken - due > kLateTick ? taken + kBackupPeriod : due + kBackupPeriod;
                              tick_at(std::move(tasks), std::move(tick), next);
                          });
}

}  // namespace

void schedule_backup_ticks(std::shared_ptr<base::TaskScheduler> tasks, std::function<void()> tick) {
    const auto first = tasks->now() + kFirstBackupDelay;
    tick_at(std::move(tasks), std::make_shared<std::function<void()>>(std::move(tick)), first);
}

void schedule_automatic_backups(AppHandle& app, std::function<void(AppHandle&)> job) {
    std::shared_ptr<base::TaskScheduler> tasks =
        make_runtime_scheduler(*app.runtime, *app.platform.clock);
    schedule_backup_ticks(std::move(tasks), [&app, job = std::move(job)] {
        job(app);
        platform::give_back_freed_memory();
    });
}

}  // namespace mt::app
