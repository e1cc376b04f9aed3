/*
 * Connects the text-insertion service to the running desktop. Pacing supplies time, threads and
 * blocking work, a seam of callbacks reaches the windows, hook counts and database, and a set of
 * flags shares the take's state. Together with the platform parts they form one insertion, built
 * on first use under the desktop's mutex. The functions here look it up again for each operation
 * and fall back to a fixed answer, or do nothing, while no desktop is running. The callbacks refer
 * to the desktop, so the insertion must not outlive it.
 */
#include "app/wiring/text_insertion_wiring.h"

#include "app/desktop/desktop.h"
#include "app/runtime/event_loop_calls.h"
#include "app/desktop/main_window.h"
#include "app/desktop/overlay.h"
#include "app/desktop/quick_recall.h"
#include "platform/posix/thread_name.h"
#include "platform/posix/thread_start.h"
#include "services/database/history_queries.h"
#include "services/text_insertion/paste_targets.h"
#include "services/text_insertion/target_checks.h"

#include <future>
#include <mutex>
#include <thread>

namespace mt::app {
namespace {

namespace ti = services::text_insertion;
using platform::WindowResult;

class SchedulerPacing final : public ti::Pacing {
  public:
    explicit SchedulerPacing(base::TaskScheduler& tasks) : tasks_(tasks) {}

    void sleep_for(std::chrono::nanoseconds delay) override { tasks_.sleep_for(delay); }
    std::chrono::steady_clock::time_point now() const override { return tasks_.now(); }
    void start_thread(std::string_view name, std::move_only_function<void()> body) override {
        // The name is copied because the view may be gone by the time the thread reads it. The
        // thread is detached, so nothing here joins it and the body must itself keep alive what it
        // uses.
        platform::start_thread([name = std::string(name), body = std::move(body)]() mutable {
            platform::set_current_thread_name(name);
            body();
        }).detach();
    }
    void run_blocking(std::move_only_function<void()> job) override {
        std::promise<void> done;
        auto finished = done.get_future();
        // The job runs on the pool, yet the call is synchronous: the captured references stay
        // valid because the caller sleeps below until the promise is set.
        tasks_.spawn_blocking([&job, &done] {
            job();
            done.set_value();
        });
        finished.wait();
    }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::nanoseconds limit, const std::function<bool()>& ready) override {
        // Returns the last answer of `ready`, so false means the limit passed with the condition
        // still unmet. Unlike the sleeps, this wait goes by the condition variable and not by the
        // scheduler.
        return cv.wait_for(lock, limit, ready);
    }

  private:
    base::TaskScheduler& tasks_;
};

// Callbacks that take a window label go through `on_loop` to the window service. They hold
// references into the desktop's platform, not copies.
ti::ShellSeam desktop_seam(Desktop& desktop) {
    auto& loop = *desktop.app.platform.event_loop;
    auto& windows = *desktop.app.platform.windows;
    ti::ShellSeam seam;
    seam.window_exists = [&loop, &windows](std::string_view label) {
        auto exists = on_loop(loop, [&]() -> WindowResult<bool> { return windows.exists(label); });
        // A query that failed counts as a window that is not there.
        return exists && *exists;
    };
    seam.window_visible = [&loop, &windows](std::string_view label) -> std::optional<bool> {
        auto visible = on_loop(loop, [&] { return windows.is_visible(label); });
        // Empty means the question could not be answered, which the caller can tell from a hidden
        // window (false).
        if (!visible) return std::nullopt;
        return *visible;
    };
    seam.hide_window = [&loop, &windows](std::string_view label) {
        (void)on_loop(loop, [&] { return windows.hide(label); });
    };
    seam.show_and_focus_window = [&loop, &windows](std::string_view label) {
        (void)on_loop(loop, [&]() -> WindowResult<void> {
            (void)windows.show(label);
            // Focus is tried even when showing failed, and its result is the one returned to
            // `on_loop`.
            return windows.focus(label);
        });
    };
    seam.outer_position = [&loop, &windows](std::string_view label)
        -> std::optional<ti::WindowPosition> {
        auto position = on_loop(loop, [&] { return windows.outer_position(label); });
        if (!position) return std::nullopt;
        return ti::WindowPosition{position->x, position->y};
    };
    seam.note_main_window_position = [&desktop](ti::WindowPosition position) {
        desktop.shell.pending_main_window_position.set(
            platform::PhysicalPosition{position.x, position.y});
    };
    seam.show_main_window = [&desktop] { show_main_window(desktop); };
    seam.note_recall_activity = [&desktop] { return note_recall_activity(desktop); };
    seam.hide_recall_after_failed_paste = [&desktop](std::uint64_t token) {
        hide_recall_after_failed_paste(desktop, token);
    };
    seam.overlay_target_changed = [&desktop](const std::string& name) {
        overlay_target_changed(desktop, name);
    };
    seam.is_own_app_name = [](std::string_view name) { return is_own_app_name(name); };
    seam.hook_input_counts = [&desktop]() -> std::optional<std::uint64_t> {
        // Without both hooks the sum would leave out keys or clicks, so no count is given. With 40
        // key presses and 2 clicks the count is 42.
        if (!desktop.hook.keyboard_installed() || !desktop.hook.mouse_installed()) {
            return std::nullopt;
        }
        return desktop.hook.state().hook_key_presses.load() + desktop.hook.state().hook_clicks.load();
    };
    seam.take_recording = [state = desktop.app.state] { return state->is_recording->get(); };
    seam.note_target_app = [database = desktop.app.state->database](
                               const std::string& id, const std::string& name)
        -> std::optional<std::expected<std::size_t, std::string>> {
        return database->with(
            [&](std::shared_ptr<services::Database>& db)
                -> std::optional<std::expected<std::size_t, std::string>> {
                // Three outcomes: empty when no database is open, an error text when the update
                // failed, otherwise the count the update reports.
                if (!db) return std::nullopt;
                auto changed = services::update_transcription_target_app(*db, id, name);
                if (!changed) return std::unexpected(changed.error().text());
                return static_cast<std::size_t>(*changed);
            });
    };
    return seam;
}

ti::TakeFlags take_cells(services::AppState& state) {
    ti::TakeFlags flags;
    flags.hotkey_take = state.hotkey_take;
    flags.take_finishing = state.take_finishing;
    flags.practice_take = state.practice_take;
    flags.screen_locked_during_take = state.screen_locked_during_take;
    flags.system_recording = state.system_recording;
    flags.live_typed_count = state.live_typed_count;
    // Takes the text out and leaves a fresh string behind in one step, so a second call does not
    // hand over the same words again.
    flags.take_live_typed_text = [text = state.live_typed_text] { return text->take(std::string()); };
    return flags;
}

// Runs `f` on the program's insertion, or answers `fallback` before it exists.
template <class F, class R>
R with_program_insertion(F&& f, R fallback) {
    // The mutex taken by the lookup is released before `f` runs, so `f` may look up the insertion
    // again. `R` comes from `fallback` alone, which is why callers pass a typed empty optional: a
    // bare `std::nullopt` would become the return type.
    ti::Insertion* insertion = program_insertion();
    if (!insertion) return fallback;
    return f(*insertion);
}

// The running desktop's insertion answers; before it exists, nothing is in front and nothing
// was typed.
class ProgramPasteTargets final : public ShellPasteTargets {
  public:
    std::optional<ForegroundApp> foreground_app() override {
        return with_program_insertion([](ti::Insertion& i) { return ti::foreground_app(i); },
                                      std::optional<ForegroundApp>());
    }
    std::optional<ForegroundApp> foreground_app_outside_shell() override {
        return with_program_insertion(
            [](ti::Insertion& i) { return ti::foreground_app_outside_shell(i); },
            std::optional<ForegroundApp>());
    }
    void set_take_paste_target(const ForegroundApp& app) override {
        // Without a running desktop the target is dropped, not kept for later.
        if (auto* insertion = program_insertion()) ti::set_take_paste_target(*insertion, app);
    }
    std::optional<std::string> take_paste_app_name() override {
        return with_program_insertion(
            [](ti::Insertion& i) { return i.targets.take_paste_app_name.get(); },
            std::optional<std::string>());
    }
    std::optional<std::string> current_paste_target() override {
        return with_program_insertion(
            [](ti::Insertion& i) { return ti::current_paste_target(i); },
            std::optional<std::string>());
    }
    bool activate_app_window(const ForegroundApp& app) override {
        return with_program_insertion(
            [&](ti::Insertion& i) { return ti::activate_app_window(i, app); }, false);
    }
    bool live_typing_record_empty() override {
        return with_program_insertion(
            [](ti::Insertion& i) { return i.flags.live_typed_count->load() == 0; }, true);
    }
};

}  // namespace

std::unique_ptr<ti::Pacing> make_scheduler_pacing(base::TaskScheduler& tasks) {
    return std::make_unique<SchedulerPacing>(tasks);
}

std::unique_ptr<ti::Insertion> make_desktop_insertion(Desktop& desktop, ti::Pacing& pacing) {
    auto& p = desktop.app.platform;
    ti::PlatformParts parts{*p.foreground, *p.clipboard, *p.synthetic_input, *p.text_fields,
                            *p.input_hook};
    return std::make_unique<ti::Insertion>(parts, pacing, desktop_seam(desktop),
                                           take_cells(*desktop.app.state));
}

ti::Insertion* program_insertion() {
    Desktop* desktop = running_desktop();
    if (!desktop) return nullptr;
    // Two first callers must not build two insertions. The pointer is used after the lock is gone,
    // so it relies on the desktop keeping the object.
    std::lock_guard lock(desktop->insertion_mutex);
    if (!desktop->insertion) {
        // Pacing comes first and is stored on the desktop, because the insertion is built over a
        // reference to it.
        desktop->insertion_pacing = make_scheduler_pacing(desktop->tasks);
        desktop->insertion = make_desktop_insertion(*desktop, *desktop->insertion_pacing);
    }
    return desktop->insertion.get();
}

std::unique_ptr<ShellPasteTargets> make_program_paste_targets() {
    return std::make_unique<ProgramPasteTargets>();
}

void track_program_paste_target(std::stop_token stop) {
    // Returns at once when no desktop is running and does not wait for one, so the thread must be
    // started after it.
    if (auto* insertion = program_insertion()) ti::track_paste_target(*insertion, stop);
}

bool program_screen_locked() {
    return with_program_insertion([](ti::Insertion& i) { return ti::is_screen_locked(i); }, false);
}

}  // namespace mt::app
