/*
 * Builds the desktop record, routes its events to the application handle and its pages, and owns
 * the threads started through it. A separate atomic pointer publishes the running desktop to other
 * code without owning it, so whoever sets it must clear it before the desktop goes.
 */
#include "app/desktop/desktop.h"

#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"
#include "platform/synthetic_input_tag.h"

#include <atomic>

namespace mt::app {
namespace {

std::atomic<Desktop*> g_running_desktop{nullptr};

}  // namespace

Desktop::Desktop(AppHandle& app_handle, base::TaskScheduler& scheduler,
                 const services::takes::TakeLinks& take_links,
                 std::unique_ptr<ShellPasteTargets> paste_target_reads,
                 std::unique_ptr<StartupJobs> jobs)
    : app(app_handle),
      tasks(scheduler),
      takes(take_links),
      paste_targets(std::move(paste_target_reads)),
      startup_jobs(std::move(jobs)),
      hook(*app_handle.platform.input_hook, *app_handle.platform.clock,
           platform::kSyntheticInputTag) {
    emit = [this](std::string_view event, const nlohmann::json& payload) {
        app.emit(event, payload);
    };
    emit_to = [this](std::string_view label, std::string_view event,
                     const nlohmann::json& payload) {
        // Without a page host the event is dropped.
        if (app.pages) app.pages->emit_to(label, event, payload);
    };
}

Desktop::~Desktop() {
    std::lock_guard lock(threads_mutex_);
    // Every thread is told to stop before clear() joins the first, so they wind down together. A
    // body that ignores its stop token would block the destructor.
    for (auto& thread : threads_) thread.request_stop();
    threads_.clear();
}

void Desktop::start_thread(std::string_view name, std::function<void(std::stop_token)> body) {
    std::lock_guard lock(threads_mutex_);
    // The name is copied because the caller's view may end before the thread reads it.
    threads_.push_back(platform::start_jthread(
        [name = std::string(name), body = std::move(body)](std::stop_token stop) {
            if (!name.empty()) platform::set_current_thread_name(name);
            body(stop);
        }));
}

Desktop* running_desktop() { return g_running_desktop.load(); }

Desktop* running_desktop_of(const AppHandle& app) {
    Desktop* desktop = running_desktop();
    return desktop != nullptr && &desktop->app == &app ? desktop : nullptr;
}

void set_running_desktop(Desktop* desktop) { g_running_desktop.store(desktop); }

}  // namespace mt::app
