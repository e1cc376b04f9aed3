/*
 * Runs the expander's life cycle: it loads the trigger table, brings a hook thread up and down,
 * and hands each match to a worker. A start holds the database lock while it fills the table,
 * spawns the thread and waits for its report; a refresh only refills the table. The start and its
 * thread share one HookThread record, whose flags carry the report, the give-up and the quit. The
 * keyboard callback turns key events into matches through the shared ExpanderState, and
 * expansion_in_progress keeps a second match from starting until the worker ends.
 */
#include "services/shortcuts/global_expander.h"

#include "base/logging.h"
#include "platform/synthetic_input_tag.h"
#include "services/database/shortcut_queries.h"

#include <system_error>

namespace mt::services::shortcuts {

// One hook thread: its report to the start that made it, the start's give-up, and its quit.
struct GlobalExpander::HookThread {
    // Guards the three fields below. The start and the hook thread both wait on the one condition
    // variable, each with its own predicate.
    std::mutex mutex;
    std::condition_variable cv;
    // Empty until the thread has either gone live or failed to install the keyboard hook.
    std::optional<std::expected<void, std::string>> report;
    bool cancelled = false;  // the start stopped waiting: the thread must not go live
    bool quit = false;

    void post_quit() {
        std::lock_guard lock(mutex);
        quit = true;
        cv.notify_all();
    }
};

GlobalExpander::GlobalExpander(ExpanderParts parts) : parts_(parts) {}

// Hook threads use this object's members, so none may outlive it. A thread whose start timed out
// was never put in hook_thread_ and gets no quit here; it ends by itself when it sees the cancel
// flag.
GlobalExpander::~GlobalExpander() {
    {
        std::lock_guard lock(identity_mutex_);
        if (hook_thread_) hook_thread_->post_quit();
    }
    wait_for_hook_threads();
}

void GlobalExpander::wait_for_hook_threads() {
    std::unique_lock lock(threads_mutex_);
    threads_done_.wait(lock, [this] { return live_threads_ == 0; });
}

std::expected<void, std::string> reload_global_expander(GlobalExpander& expander, Database& database) {
    // The new table is built before the table lock is taken, so keystrokes being matched wait only
    // for the move. When the query fails, the old table stays in use.
    auto snippets = list_expander_snippets(database);
    if (!snippets) return std::unexpected(fmt::format("Failed to load snippets: {}", snippets.error().text()));
    std::vector<ActiveTrigger> table;
    table.reserve(snippets->size());
    for (const auto& snippet : *snippets) {
        // A trigger longer than the typed buffer keeps can never be typed: it gets no entry,
        // whose per-character lower-case table would cost tens of bytes a character.
        if (snippet.enabled && trigger_fits_typed_buffer(snippet.trigger)) {
            table.push_back(make_active_trigger(snippet));
        }
    }
    auto& state = expander.state_;
    std::lock_guard lock(state.table_mutex);
    state.table = std::move(table);
    log::info(kExpanderLogTarget, "[GlobalExpander] Loaded {} active triggers", state.table.size());
    return {};
}

std::expected<void, std::string> GlobalExpander::start(const WithDatabase& with_database) {
    // A hook that can hear nothing would only look as if it listened.
    if (!parts_.input.hears_other_applications()) {
        return std::unexpected(std::string(kTypedKeysNotHeard));
    }
    std::optional<std::expected<void, std::string>> answer;
    // The database lock is kept until the answer, the wait for the thread included, so that
    // two starts cannot overlap.
    with_database([&](Database* database) {
        if (database == nullptr) {
            answer = std::unexpected(std::string("Database not initialized"));
            return;
        }
        // A start while the hooks run counts as success and neither reloads the table nor makes a
        // second thread.
        if (state_.hook_running.load()) {
            answer.emplace();
            return;
        }
        if (auto loaded = reload_global_expander(*this, *database); !loaded) {
            answer = std::move(loaded);
            return;
        }
        auto control = std::make_shared<HookThread>();
        {
            // Counted before the thread exists, so that a waiter cannot see zero between the spawn
            // and the thread's first step.
            std::lock_guard lock(threads_mutex_);
            ++live_threads_;
        }
        try {
            parts_.insertion.pacing.start_thread(kExpanderHookThreadName, [this, control] {
                run_expander_hook_thread(control);
                // Notifying under the lock keeps a waiting destructor from going on, and
                // destroying the condition variable, before the notify call has returned.
                std::lock_guard lock(threads_mutex_);
                --live_threads_;
                threads_done_.notify_all();
            });
        } catch (const std::system_error& e) {
            {
                // The thread never ran, so its own decrement will not come; without this one the
                // destructor would wait forever.
                std::lock_guard lock(threads_mutex_);
                --live_threads_;
            }
            answer = std::unexpected(fmt::format("Failed to spawn expander thread: {}", e.what()));
            return;
        }
        std::unique_lock lock(control->mutex);
        // A report posted before this wait began is not lost, because the predicate is tested
        // first. After a timeout the mutex is held again, so the give-up below cannot cross with a
        // report: the thread tests the flag and reports under the same mutex.
        const bool reported = parts_.insertion.pacing.wait_for(
            lock, control->cv, start_timeout, [&] { return control->report.has_value(); });
        if (!reported) {
            // A thread that comes up after this removes its hooks again.
            control->cancelled = true;
            answer = std::unexpected(std::string(kExpanderDidNotStart));
            return;
        }
        answer = std::move(*control->report);
    });
    // Each path through the callback sets an answer, so an empty one means the callback was not
    // run.
    if (!answer) return std::unexpected(std::string("Database not initialized"));
    return std::move(*answer);
}

// Posts the quit without waiting for it: hook_running stays true until the thread has removed its
// hooks. Callers that need the thread gone use wait_for_hook_threads.
void GlobalExpander::stop() {
    if (!state_.hook_running.load()) return;
    {
        std::lock_guard lock(identity_mutex_);
        if (hook_thread_) {
            hook_thread_->post_quit();
            log::info(kExpanderHookLogTarget, "[GlobalExpander] Quit posted to the hook thread");
        }
    }
    state_.clear_buffer();
    // The next start reads the table again; until then its memory goes back.
    std::lock_guard lock(state_.table_mutex);
    // Swapping with an empty temporary frees the storage, which clear() would keep as capacity.
    std::vector<ActiveTrigger>().swap(state_.table);
}

std::expected<void, std::string> GlobalExpander::refresh(const WithDatabase& with_database) {
    // Nothing to do while stopped, since the next start reads the table itself.
    if (!state_.hook_running.load()) return {};
    auto result = query_database(with_database,
                                 [this](Database& database) { return reload_global_expander(*this, database); });
    // Two layers of result: the outer one fails when there was no database to query, the inner one
    // carries the reload's own outcome.
    if (!result) return std::unexpected(std::string("Database not initialized"));
    return std::move(*result);
}

void GlobalExpander::run_expander_hook_thread(const std::shared_ptr<HookThread>& control) {
    // The caller must hold control->mutex, as the waiting start reads the report under it.
    const auto report = [&](std::expected<void, std::string> outcome) {
        control->report = std::move(outcome);
        control->cv.notify_all();
    };
    auto keyboard = parts_.input.install_keyboard_hook(
        [this](const platform::KeyEvent& event) { return expander_keyboard_hook(event); });
    if (!keyboard) {
        log::error(kExpanderHookLogTarget, "[GlobalExpander] Failed to install keyboard hook: {}",
                   keyboard.error());
        std::lock_guard lock(control->mutex);
        report(std::unexpected(fmt::format("Global text expansion could not start: {}", keyboard.error())));
        return;
    }
    // Clicks only empty the typed buffer, so the expander can go on without this hook, while a
    // missing keyboard hook ends the thread.
    auto mouse = parts_.input.install_mouse_hook(
        [this](const platform::MouseEvent& event) { process_expander_click(state_, event); });
    if (!mouse) {
        log::warn(kExpanderHookLogTarget,
                  "[GlobalExpander] Failed to install mouse hook: {} (continuing without it)", mouse.error());
    }
    {
        // Held from the cancel test to the report, so the start cannot give up in between and
        // leave live hooks behind a reported failure. The wait at the end releases it, which lets
        // post_quit in.
        std::unique_lock lock(control->mutex);
        if (control->cancelled) {
            lock.unlock();
            keyboard->reset();
            if (mouse) mouse->reset();
            log::warn(kExpanderHookLogTarget,
                      "[GlobalExpander] Hooks came up after the start gave up; removed again");
            return;
        }
        {
            // Published before hook_running turns true, so that a stop which sees the expander
            // running finds a thread to post the quit to.
            std::lock_guard identity(identity_mutex_);
            hook_thread_ = control;
        }
        state_.hook_running.store(true);
        log::info(kExpanderHookLogTarget, "[GlobalExpander] Input hooks installed");
        report({});
        // The message loop: the platform delivers events on its own thread until the quit.
        control->cv.wait(lock, [&] { return control->quit; });
    }
    keyboard->reset();
    if (mouse) mouse->reset();
    {
        std::lock_guard identity(identity_mutex_);
        // Clears the identity only if it is still this thread's, never that of another one.
        if (hook_thread_ == control) hook_thread_.reset();
    }
    // Lowered last: a start that reads false can install new hooks knowing this thread's are
    // already gone.
    state_.hook_running.store(false);
    log::info(kExpanderHookLogTarget, "[GlobalExpander] Windows hooks removed, thread exiting");
}

bool GlobalExpander::expander_keyboard_hook(const platform::KeyEvent& event) {
    const KeyTextSource source{parts_.translator, parts_.insertion.platform.windows};
    KeyOutcome outcome = process_expander_key(state_, event, parts_.input, source, platform::kSyntheticInputTag);
    if (!outcome.match) return false;
    // Zeroed before the flag goes up, because keys are counted only while the flag is set and the
    // worker takes any count above zero as typing since the match.
    state_.keys_since_match.store(0);
    state_.expansion_in_progress.store(true);
    try {
        // The worker lowers expansion_in_progress when it ends. If it cannot be started, the
        // handler below must do so, or every later key would only be counted and no trigger would
        // match again.
        parts_.insertion.pacing.start_thread(
            "", [this, match = std::move(*outcome.match)] { replace_trigger_via_clipboard(match); });
    } catch (const std::system_error& e) {
        // The typed text stays, and the key goes on to the application.
        state_.expansion_in_progress.store(false);
        log::warn(kExpanderLogTarget, "[GlobalExpander] Could not start the expansion: {}", e.what());
        return false;
    }
    return outcome.swallow;
}

}  // namespace mt::services::shortcuts
