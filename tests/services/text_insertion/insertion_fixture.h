#pragma once
// Text insertion on the simulated desktop with a fake clock: sleeps move the clock at once and
// are recorded; the per-paste threads wait until the test runs them; the field reader runs on a
// real thread of its own.

#include "app/desktop/overlay_calls.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/text_field_reader.h"
#include "services/text_insertion/field_reader.h"
#include "services/text_insertion/text_insertion.h"
#include "base/text/utf16.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <deque>
#include <thread>

#include <gtest/gtest.h>

namespace mt::services::text_insertion {

using namespace std::chrono_literals;

class TestPacing final : public Pacing {
  public:
    explicit TestPacing(platform::sim::FakeClock& clock) : clock_(clock) {}
    ~TestPacing() override { join_threads(); }

    void sleep_for(std::chrono::nanoseconds delay) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay);
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(ms);
            clock_.advance(delay);
        }
        if (during_sleep) during_sleep(ms);
    }
    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }
    void start_thread(std::string_view name, std::move_only_function<void()> body) override {
        std::lock_guard lock(mutex_);
        if (name == "uia-text-reader") {
            real_threads_.emplace_back(std::move(body));
            ++readers_started_;
        } else {
            started_.push_back({std::string(name), std::move(body)});
        }
    }
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::nanoseconds limit, const std::function<bool()>& ready) override {
        // Real time for a real answer; a reader the test knows to be hung gives up at once.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!ready() && !(give_up && give_up()) && std::chrono::steady_clock::now() < deadline) {
            cv.wait_for(lock, 1ms);
        }
        if (ready()) return true;
        clock_.advance(limit);
        return false;
    }

    // Runs the started threads (restores, snapshots, watches) in start order, and those they
    // start; answers their names.
    std::vector<std::string> run_started() {
        std::vector<std::string> names;
        while (true) {
            std::pair<std::string, std::move_only_function<void()>> next;
            {
                std::lock_guard lock(mutex_);
                if (started_.empty()) break;
                next = std::move(started_.front());
                started_.pop_front();
            }
            names.push_back(next.first);
            next.second();
        }
        return names;
    }
    std::vector<std::string> started_names() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& s : started_) out.push_back(s.first);
        return out;
    }
    void drop_started() {
        std::lock_guard lock(mutex_);
        started_.clear();
    }
    std::vector<std::chrono::milliseconds> take_sleeps() {
        std::lock_guard lock(mutex_);
        return std::exchange(sleeps_, {});
    }
    int readers_started() {
        std::lock_guard lock(mutex_);
        return readers_started_;
    }
    void join_threads() {
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(real_threads_);
        }
        threads.clear();
    }

    std::function<bool()> give_up;
    // What the user does while the code sleeps (copies, clicks another window).
    std::function<void(std::chrono::milliseconds)> during_sleep;

  private:
    platform::sim::FakeClock& clock_;
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> sleeps_;
    std::deque<std::pair<std::string, std::move_only_function<void()>>> started_;
    std::vector<std::jthread> real_threads_;
    int readers_started_ = 0;
};

// What the text-insertion code did to the shell's windows.
struct TestShell {
    std::mutex mutex;
    std::map<std::string, bool, std::less<>> visible;  // the windows that exist
    std::vector<std::string> calls;
    std::optional<WindowPosition> noted_position;
    std::optional<std::uint64_t> input_counts = 0;
    bool recording = true;
    std::uint64_t recall_token = 0;
    std::function<std::optional<std::expected<std::size_t, std::string>>(const std::string&,
                                                                          const std::string&)>
        note_target_app = [](const std::string&, const std::string&) {
            return std::optional<std::expected<std::size_t, std::string>>();
        };

    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    ShellSeam seam() {
        ShellSeam s;
        s.window_exists = [this](std::string_view label) {
            std::lock_guard lock(mutex);
            return visible.contains(label);
        };
        s.window_visible = [this](std::string_view label) -> std::optional<bool> {
            std::lock_guard lock(mutex);
            auto it = visible.find(label);
            if (it == visible.end()) return std::nullopt;
            return it->second;
        };
        s.hide_window = [this](std::string_view label) {
            note("hide " + std::string(label));
            std::lock_guard lock(mutex);
            visible[std::string(label)] = false;
        };
        s.show_and_focus_window = [this](std::string_view label) {
            note("show " + std::string(label));
            std::lock_guard lock(mutex);
            visible[std::string(label)] = true;
        };
        s.outer_position = [](std::string_view) -> std::optional<WindowPosition> {
            return WindowPosition{40, 30};
        };
        s.note_main_window_position = [this](WindowPosition p) { noted_position = p; };
        s.show_main_window = [this] {
            note("show_main_window");
            std::lock_guard lock(mutex);
            visible["main"] = true;
        };
        s.note_recall_activity = [this] { return ++recall_token; };
        s.hide_recall_after_failed_paste = [this](std::uint64_t token) {
            note("watch recall " + std::to_string(token));
        };
        s.overlay_target_changed = [this](const std::string& name) { note("setTargetApp " + name); };
        s.is_own_app_name = [](std::string_view name) { return app::is_own_app_name(name); };
        s.hook_input_counts = [this] {
            std::lock_guard lock(mutex);
            return input_counts;
        };
        s.take_recording = [this] { return recording; };
        s.note_target_app = [this](const std::string& id, const std::string& name) {
            return note_target_app(id, name);
        };
        return s;
    }
};

class InsertionTest : public ::testing::Test {
  public:
    InsertionTest()
        : input(desktop, clipboard, hook),
          reader(desktop),
          pacing(clock),
          insertion(PlatformParts{desktop, clipboard, input, reader, hook}, pacing,
                    shell.seam(), flags()) {}

    ~InsertionTest() override {
        desktop.release_hung_reads();
        insertion.reader.reset();
        pacing.join_threads();
    }

    TakeFlags flags() {
        TakeFlags f;
        f.take_live_typed_text = [this] { return std::exchange(live_typed_text, {}); };
        return f;
    }

    // An application with one window in front holding a standard edit control.
    struct App {
        std::uint32_t pid;
        platform::WindowHandle window;
        platform::WindowHandle field;
        ForegroundApp record() const { return {name, pid, window}; }
        std::string name;
    };
    App add_app(std::string name, std::uint32_t pid, std::u16string field_class = u"Edit",
                std::u16string text = u"") {
        desktop.add_process(
            pid, {base::text::utf16::to_utf16("C:\\Program Files\\" + name + ".exe"), 1, false});
        const auto window =
            desktop.add_window({pid, 0, u"AppWindow", base::text::utf16::to_utf16(name)});
        const auto thread = desktop.window_thread(window).value();
        const auto field = desktop.add_window({pid, thread, std::move(field_class), u"", true,
                                               false, false, false, false, window});
        desktop.set_field(field, std::move(text));
        desktop.set_focus(thread, field, true);
        desktop.set_foreground(window);
        return {pid, window, field, name};
    }
    std::string field_text(const App& app) {
        return base::text::utf16::from_utf16(desktop.field_text(app.field));
    }
    std::optional<std::string> clipboard_text() {
        auto t = clipboard.text();
        if (!t) return std::nullopt;
        return base::text::utf16::from_utf16(*t);
    }

    testing::TemporaryFolder folder;
    testing::LogCapture log{folder.path() / "test.log"};
    platform::sim::SimDesktop desktop{1000};
    platform::sim::SimClipboard clipboard;
    platform::sim::SimInputHook hook;
    platform::sim::SimSyntheticInput input;
    platform::sim::SimTextFieldReader reader;
    platform::sim::FakeClock clock;
    TestPacing pacing;
    TestShell shell;
    std::string live_typed_text;
    Insertion insertion;
};

}  // namespace mt::services::text_insertion
