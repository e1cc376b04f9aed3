// The system-wide expander on the simulated desktop: keys typed by the user into a sim field,
// the Backspaces and paste it receives, the field's text and the clipboard it ends with. Sleeps
// move a fake clock at once; each expansion worker runs when the test says so.

#include "platform/unheard_input_hook.h"
#include "services/shortcuts/global_expander.h"

#include "platform/sim/clipboard.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/text_field_reader.h"
#include "platform/synthetic_input_tag.h"
#include "base/text/utf16.h"
#include "shortcut_test_support.h"
#include "support/log_capture.h"

#include <deque>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mt::services::shortcuts {
namespace {

using namespace std::chrono_literals;
namespace ti = text_insertion;
using platform::sim::SimClipboardEntry;

// Replaces time and threads for the code under test. A sleep is recorded and moves the fake clock
// without waiting. The hook thread runs as a real thread, because starting and stopping hand over
// between threads, while expansion workers are queued until run_workers runs them on the test's
// own thread. That lets a test look at the field between the typed delimiter and the expansion.
class ExpanderPacing final : public ti::Pacing {
  public:
    explicit ExpanderPacing(platform::sim::FakeClock& clock) : clock_(clock) {}
    // Joins the hook threads while the members they may use still exist. A thread that has not
    // been told to stop would block here, so the expander has to be stopped first.
    ~ExpanderPacing() override { hook_threads_.clear(); }

    void sleep_for(std::chrono::nanoseconds delay) override {
        std::function<void(std::chrono::milliseconds)> action;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
            // Copied under the lock and called after it is released: the action may type keys or
            // start work that comes back into this class, and the mutex is not recursive.
            action = on_sleep;
        }
        // The clock moves before the action runs, so the action acts at the end of the pause, just
        // before the worker goes on.
        clock_.advance(delay);
        if (action) action(sleeps_.back());
    }
    std::chrono::steady_clock::time_point now() const override { return clock_.steady_now(); }
    void start_thread(std::string_view name, std::move_only_function<void()> body) override {
        std::lock_guard lock(mutex_);
        // The thread name tells the two kinds apart; any other name is taken as an expansion
        // worker.
        if (name == kExpanderHookThreadName) {
            if (hold_hook_thread) {
                held_hook_ = std::move(body);
            } else {
                hook_threads_.emplace_back(std::move(body));
            }
            return;
        }
        // The error std::thread gives when the system has no thread left. It is thrown before the
        // job is queued, so nothing remains to run later.
        if (fail_workers) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        workers_.push_back(std::move(body));
    }
    void run_blocking(std::move_only_function<void()> job) override { job(); }
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::nanoseconds limit,
                  const std::function<bool()>& ready) override {
        // A timeout without waiting: the clock jumps by the whole limit and the condition is
        // tested once, with the lock still held.
        if (time_out_waits) {
            clock_.advance(limit);
            return ready();
        }
        // The hook thread is a real one, so this waits in real time and does not use the caller's
        // limit. The 20 seconds only bound a hang; the wait ends as soon as the condition holds.
        return cv.wait_for(lock, 20s, ready);
    }

    // Runs the expansion workers started so far, in order; answers how many ran.
    int run_workers() {
        int ran = 0;
        while (true) {
            std::move_only_function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (workers_.empty()) return ran;
                // Taken out under the lock but run without it, because the worker's own sleeps
                // lock the same mutex. A worker queued while another runs is picked up in the next
                // round.
                next = std::move(workers_.front());
                workers_.pop_front();
            }
            next();
            ++ran;
        }
    }
    std::vector<std::chrono::milliseconds> take_sleeps() {
        std::lock_guard lock(mutex_);
        // Hands over the list and leaves an empty one, so the next call reports only the pauses
        // since this one.
        return std::exchange(sleeps_, {});
    }
    // The held hook thread, run now on a thread of its own.
    void release_held_hook_thread() {
        std::lock_guard lock(mutex_);
        ASSERT_TRUE(held_hook_);
        hook_threads_.emplace_back(std::move(held_hook_));
    }

    // Keeps the hook thread's body back until release_held_hook_thread, as if the system were slow
    // to start it.
    bool hold_hook_thread = false;
    // Makes wait_for give up at once. It is needed together with hold_hook_thread, or a start
    // whose thread is held would wait the full 20 seconds.
    bool time_out_waits = false;
    bool fail_workers = false;
    // Called after each pause with its length. Tests use it to let the user do something in the
    // middle of an expansion.
    std::function<void(std::chrono::milliseconds)> on_sleep;

  private:
    platform::sim::FakeClock& clock_;
    std::mutex mutex_;
    std::vector<std::chrono::milliseconds> sleeps_;
    std::deque<std::move_only_function<void()>> workers_;
    std::move_only_function<void()> held_hook_;
    std::vector<std::jthread> hook_threads_;
};

// A key event the expander sent, and when (milliseconds since the test began).
struct SentEvent {
    std::uint32_t key;
    bool down;
    std::int64_t at_ms;
    // The time takes part in the comparison, so a list of events is equal only if the pauses
    // between them are right too.
    friend bool operator==(const SentEvent&, const SentEvent&) = default;
};

// The sim input source, whose next mouse-hook install fails.
class NoMouseInput final : public platform::InputHook {
  public:
    // Refers to the fixture's hook and passes the other calls on, so keys injected there still
    // reach an expander built on this one.
    explicit NoMouseInput(platform::sim::SimInputHook& sim) : sim_(sim) {}
    std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string> install_keyboard_hook(
        platform::KeyHookProc proc) override {
        return sim_.install_keyboard_hook(std::move(proc));
    }
    std::expected<std::unique_ptr<platform::InputHookRegistration>, std::string> install_mouse_hook(
        platform::MouseHookProc) override {
        // The expander puts this text into its log message, where the test looks for it.
        return std::unexpected(std::string("mouse hooks are refused"));
    }
    bool key_down_now(std::uint32_t vk) const override { return sim_.key_down_now(vk); }
    bool caps_lock_on() const override { return sim_.caps_lock_on(); }

  private:
    platform::sim::SimInputHook& sim_;
};

constexpr std::string_view kSignOff = "Best regards, Sam";

class GlobalExpanderTest : public ::testing::Test {
  public:
    // The parts share one desktop, clipboard and hook, so keys sent by the insertion pass the same
    // hook that hears the user's typing. The observer is installed before the expander starts and
    // stays for the whole test, which is why hook counts include one that is not the expander's.
    GlobalExpanderTest()
        : input(desktop, clipboard, hook),
          reader(desktop),
          pacing(clock),
          insertion(ti::PlatformParts{desktop, clipboard, input, reader, hook}, pacing, ti::ShellSeam{},
                    ti::TakeFlags{}),
          expander(ExpanderParts{insertion, hook, translator}) {
        started = clock.steady_now();
        observer = hook.install_keyboard_hook([this](const platform::KeyEvent& e) {
            // Only keys carrying the program's own tag are recorded; what the test types as the
            // user stays out of the list.
            if (e.injected && e.extra_info == platform::kSyntheticInputTag) {
                std::lock_guard lock(sent_mutex);
                sent.push_back({e.virtual_key, e.key_down, elapsed_ms()});
            }
            // False lets the event go on, so watching does not change what the field receives.
            return false;
        }).value();
        add_snippet("/so", std::string(kSignOff));
        window = add_app(u"notepad", 40);
        clipboard.user_copy_text(u"old clip");
    }
    ~GlobalExpanderTest() override {
        // A stop only asks the hook thread to end. The wait makes sure it has ended before the
        // members it uses are destroyed.
        expander.stop();
        expander.wait_for_hook_threads();
    }

    std::int64_t elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started).count();
    }

    // The trigger also serves as the row's id, so one trigger can be added once per test. Both
    // texts go into the SQL as they are and must not contain a single quote.
    void add_snippet(const std::string& trigger, const std::string& expansion, bool case_sensitive = true,
                     bool enabled = true) {
        store.exec(fmt::format("INSERT INTO expander_snippets (id, trigger, expansion, case_sensitive, enabled, "
                               "created_at) VALUES ('{0}', '{0}', '{1}', {2}, {3}, 'now')",
                               trigger, expansion, case_sensitive ? 1 : 0, enabled ? 1 : 0));
    }

    // An application in front with an empty edit field; answers its window.
    platform::WindowHandle add_app(std::u16string name, std::uint32_t pid,
                                   platform::KeyboardLayoutId layout = platform::sim::kSimUsLayout) {
        desktop.add_process(pid, {u"C:\\Apps\\" + name + u".exe", 1, false});
        platform::sim::SimWindow top{pid, 0, u"AppWindow", name};
        top.keyboard_layout = layout;
        const auto top_window = desktop.add_window(top);
        const auto thread = desktop.window_thread(top_window).value();
        // The edit field is a child of the top window on the same thread and gets the same layout.
        // It holds the focus, while the top window is the one in front.
        platform::sim::SimWindow edit{pid, thread, u"Edit", u"", true, false, false, false, false, top_window};
        edit.keyboard_layout = layout;
        const auto field = desktop.add_window(edit);
        desktop.set_field(field, u"");
        desktop.set_focus(thread, field, true);
        desktop.set_foreground(top_window);
        // Tests name an application by its top window; the map leads from there to the edit field
        // that holds the text.
        fields[top_window] = field;
        return top_window;
    }

    // Uses ASSERT, which leaves only this helper when it fails; the test that called it goes on.
    void start() {
        auto started_now = expander.start(store.with_database());
        ASSERT_TRUE(started_now) << started_now.error();
        ASSERT_TRUE(expander.is_running());
    }
    void type(std::u16string_view text) { input.user_type(text); }
    // Without an argument it reads the field of the notepad window made by the constructor.
    std::string field(platform::WindowHandle top = 0) {
        return base::text::utf16::from_utf16(
            desktop.field_text(fields.at(top == 0 ? window : top)));
    }
    std::optional<std::string> clipboard_text() {
        auto text = clipboard.text();
        if (!text) return std::nullopt;
        return base::text::utf16::from_utf16(*text);
    }
    std::vector<SentEvent> take_sent() {
        std::lock_guard lock(sent_mutex);
        // Empties the list as well. Tests call it just before run_workers so that only the
        // worker's keys remain.
        return std::exchange(sent, {});
    }
    // What the worker sent, as key names: "B" one Backspace press, "^V" the paste chord, "T" Tab,
    // "E" Enter.
    std::string sent_keys() {
        std::string out;
        const auto events = take_sent();
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto& e = events[i];
            // Releases are skipped, so one press is one letter; keys other than the five below
            // leave no trace in the result.
            if (!e.down) continue;
            if (e.key == platform::kVkBack) out += "B";
            if (e.key == platform::kVkControl) out += "^";
            if (e.key == 'V') out += "V";
            if (e.key == platform::kVkTab) out += "T";
            if (e.key == platform::kVkReturn) out += "E";
        }
        return out;
    }

    // Comes before the log, whose file lies in this folder, and so also outlives it.
    testing::TemporaryFolder folder;
    testing::LogCapture log{folder.path() / "test.log"};
    testing::ShortcutDatabase store;
    platform::sim::SimDesktop desktop{1000};
    platform::sim::SimClipboard clipboard;
    platform::sim::SimInputHook hook;
    platform::sim::SimSyntheticInput input;
    platform::sim::SimTextFieldReader reader;
    platform::sim::SimKeyTranslator translator;
    platform::sim::FakeClock clock;
    ExpanderPacing pacing;
    ti::Insertion insertion;
    std::unique_ptr<platform::InputHookRegistration> observer;
    // Declared after the insertion, the hook and the translator it is built on, so it is destroyed
    // before them.
    GlobalExpander expander;
    std::chrono::steady_clock::time_point started;
    std::mutex sent_mutex;
    std::vector<SentEvent> sent;
    std::map<platform::WindowHandle, platform::WindowHandle> fields;
    platform::WindowHandle window = 0;
};

TEST_F(GlobalExpanderTest, TriggerAndSpaceAreErasedAndTheExpansionPastedThenTheClipboardRestored) {
    start();
    type(u"Hi /so ");
    // The space has reached the field and nothing is erased yet: the match only queued a worker.
    EXPECT_EQ(field(), "Hi /so ");
    const auto typed_at = elapsed_ms();
    take_sent();
    pacing.take_sleeps();
    ASSERT_EQ(pacing.run_workers(), 1);

    // The worker erases four characters, "/so" and the space, and pastes the expansion with the
    // space added, so the delimiter appears once.
    EXPECT_EQ(field(), fmt::format("Hi {} ", kSignOff));
    EXPECT_EQ(clipboard_text(), "old clip");
    const auto writes = clipboard.observed_writes();
    // The last write puts the old text back, and the one before it is the expansion; hence the
    // index size minus 2.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(base::text::utf16::from_utf16(writes[writes.size() - 2].text),
              fmt::format("{} ", kSignOff));
    EXPECT_TRUE(writes[writes.size() - 2].marked_private);

    // Four Backspace pairs 9 ms apart from 30 ms on, the paste 30 ms after the last one's pause,
    // then 150 ms before the restore.
    std::vector<SentEvent> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back({platform::kVkBack, true, typed_at + 30 + 9 * i});
        expected.push_back({platform::kVkBack, false, typed_at + 30 + 9 * i});
    }
    for (auto [key, down] : {std::pair{platform::kVkControl, true}, {'V', true}, {'V', false},
                             {platform::kVkControl, false}}) {
        // 30 ms before the first Backspace, four times 9 ms and another 30 ms make 96. The four
        // events of the chord follow each other without a pause.
        expected.push_back({key, down, typed_at + 96});
    }
    EXPECT_EQ(take_sent(), expected);
    // Each Backspace pair is followed by 1 ms and then 8 ms, which gives the 9 ms steps seen in
    // the event times.
    EXPECT_EQ(pacing.take_sleeps(), (std::vector<std::chrono::milliseconds>{30ms, 1ms, 8ms, 1ms, 8ms, 1ms, 8ms, 1ms,
                                                                            8ms, 30ms, 150ms}));
    EXPECT_FALSE(expander.state().expansion_in_progress.load());
    EXPECT_TRUE(log.has_message("[GlobalExpander] Loaded 1 active triggers"));
}

TEST_F(GlobalExpanderTest, WhatStandsBeforeTheTriggerAndTheDelimiterDecide) {
    add_snippet("/Sig", "Signed", false);
    add_snippet("a.b", "A-B");
    add_snippet("b", "Bee");
    add_snippet("/\u20AC", "euro");
    start();
    struct Case {
        std::u16string typed;
        std::string expected;  // the field afterwards
    };
    // A letter or an opening bracket right before the trigger prevents the expansion; a period, a
    // closing bracket or a tab allows it. The delimiter is kept whichever it is, as "x)/so,"
    // shows. In "a.b " the shorter "b" would also fit after the period, so the order of the table
    // decides.
    const Case cases[] = {
        {u"x/so ", "x/so "},
        {u"x./so ", fmt::format("x.{} ", kSignOff)},
        {u"x)/so,", fmt::format("x){},", kSignOff)},
        {u"(/so ", "(/so "},
        {u"/SO ", "/SO "},              // case-sensitive
        {u"/sIG!", "Signed!"},          // case-insensitive, in any mix of capitals
        {u"a.b ", "A-B "},              // byte order: "a.b" before "b"
        {u"/sx\bo ", "/so "},           // corrected with Backspace
        {u"/\u20AC;", "euro;"},         // an AltGr character
        {u"\t/so}", fmt::format("\t{}}}", kSignOff)},
    };
    for (const auto& c : cases) {
        desktop.set_field(fields.at(window), u"");
        // Emptying the field alone would leave the previous row's characters in the expander's
        // buffer, where they would stand before the next trigger.
        expander.state().clear_buffer();
        type(c.typed);
        // The count is not checked, because some rows are meant to start no worker; the field
        // tells the outcome.
        pacing.run_workers();
        EXPECT_EQ(field(), c.expected) << base::text::utf16::from_utf16(c.typed);
    }
}

TEST_F(GlobalExpanderTest, ResetKeysAndClicksForgetTheTypedTrigger) {
    start();
    // Each of these can move the caret or leave the field, after which the remembered characters
    // no longer describe what stands before it.
    const std::pair<std::string, std::function<void()>> resets[] = {
        {"Ctrl+A", [&] { input.user_chord({platform::kVkControl}, 'A'); }},
        {"arrow", [&] { input.user_press(platform::kVkLeft); }},
        {"Esc", [&] { input.user_press(platform::kVkEscape); }},
        {"click", [&] { hook.inject_mouse({platform::MouseAction::LeftDown}); }},
        {"Windows key", [&] { input.user_chord({platform::kVkLeftWindows}, 'D'); }},
    };
    for (const auto& [name, reset] : resets) {
        expander.state().clear_buffer();
        type(u"/so");
        reset();
        // Had the reset not worked, this space would complete "/so " and start a worker.
        type(u" ");
        EXPECT_EQ(pacing.run_workers(), 0) << name;
    }
    // Modifiers alone, key releases, a dead key and a right-button release change nothing.
    expander.state().clear_buffer();
    type(u"/so");
    input.user_press(platform::kVkShift);
    input.user_press(0xC0);  // the dead grave accent
    hook.inject_mouse({platform::MouseAction::RightUp});
    type(u" ");
    EXPECT_EQ(pacing.run_workers(), 1);
}

TEST_F(GlobalExpanderTest, TheKeyboardLayoutOfTheWindowInFrontTranslatesTheKeys) {
    add_snippet("/z", "zed");
    start();
    // Presses virtual keys and not characters, so the same three keys are sent under both layouts
    // and only the translation differs.
    const auto press_slash_y_space = [&] {
        for (std::uint16_t key : {std::uint16_t{0xBF}, std::uint16_t{'Y'}, std::uint16_t{0x20}}) input.user_press(key);
    };
    press_slash_y_space();  // US: "/y "
    EXPECT_EQ(pacing.run_workers(), 0);
    // add_app brings the new window to the front, which is what switches the layout; the expander
    // is not told otherwise.
    const auto german = add_app(u"writer", 41, platform::sim::kSimGermanLayout);
    press_slash_y_space();  // German: "/z "
    EXPECT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(german), "zed ");

    // Caps Lock counts: "/Z" is not "/z" when case matters.
    hook.set_caps_lock(true);
    press_slash_y_space();
    EXPECT_EQ(pacing.run_workers(), 0);
}

TEST_F(GlobalExpanderTest, TheBufferKeepsTheLast64AfterReaching128) {
    start();
    // Exactly 128 characters are still kept whole; trimming comes with the next one.
    type(std::u16string(128, u'a'));
    {
        // The block ends the lock before more is typed, since the keyboard hook changes the same
        // buffer.
        std::lock_guard lock(expander.state().buffer_mutex);
        EXPECT_EQ(expander.state().buffer.size(), 128u);
    }
    type(u"b");
    {
        std::lock_guard lock(expander.state().buffer_mutex);
        // Trimmed to the last 64 and then extended, so 65 characters remain and not 128.
        EXPECT_EQ(expander.state().buffer, std::u16string(64, u'a') + u"b");
    }
    // Trimming must not harm later matches: the trigger typed afterwards is still recognized.
    type(u" /so ");
    EXPECT_EQ(pacing.run_workers(), 1);
    EXPECT_TRUE(field().ends_with(fmt::format("ab {} ", kSignOff)));
}

TEST_F(GlobalExpanderTest, AClipboardThatCannotBeKeptOrWrittenLeavesTheTriggerAsTyped) {
    start();
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string log;
    };
    // Three points of failure: the clipboard cannot be opened, it holds something that cannot be
    // copied and put back, or the expansion itself cannot be written. In each the worker must give
    // up before the first Backspace.
    const Case cases[] = {
        {"busy", [&] { clipboard.fail_opens(10); }, "[GlobalExpander] Could not read the clipboard; trigger left as typed"},
        {"image",
         [&] {
             clipboard.user_set({{platform::kFormatBitmap, SimClipboardEntry::Kind::Uncopyable, {}}});
         },
         "[GlobalExpander] The clipboard holds content that cannot be saved; trigger left as typed"},
        {"set fails",
         [&] { clipboard.fail_registration_of("CanIncludeInClipboardHistory"); },
         "[GlobalExpander] Could not put the expansion on the clipboard; trigger left as typed"},
    };
    for (const auto& c : cases) {
        clipboard.user_copy_text(u"old clip");
        c.arrange();
        // Taken after the failure is arranged, so the comparison at the end is with what the user
        // really had, the bitmap included.
        const auto entries = clipboard.entries();
        desktop.set_field(fields.at(window), u"");
        type(u"/so ");
        take_sent();
        ASSERT_EQ(pacing.run_workers(), 1) << c.name;
        EXPECT_EQ(field(), "/so ") << c.name;
        // No key at all: the typed space had already reached the field, so there is nothing to
        // hand back.
        EXPECT_EQ(sent_keys(), "") << c.name;
        EXPECT_TRUE(log.has_message(c.log)) << c.name;
        const auto after = clipboard.entries();
        // The sizes must match before the entries are compared by index.
        ASSERT_EQ(after.size(), entries.size()) << c.name;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].format, entries[i].format) << c.name;
            EXPECT_EQ(after[i].bytes, entries[i].bytes) << c.name;
        }
        EXPECT_FALSE(expander.state().expansion_in_progress.load());
    }
}

TEST_F(GlobalExpanderTest, ACopyMadeRightAfterThePasteIsKept) {
    start();
    type(u"/so ");
    pacing.on_sleep = [&](std::chrono::milliseconds slept) {
        // 150 ms is the pause between the paste and the restore, so the copy falls just before the
        // old text would be written back.
        if (slept == 150ms) clipboard.user_copy_text(u"copied meanwhile");
    };
    ASSERT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(), fmt::format("{} ", kSignOff));
    EXPECT_EQ(clipboard_text(), "copied meanwhile");
    EXPECT_TRUE(log.has_message("[GlobalExpander] Clipboard changed during expansion; not restoring"));
}

TEST_F(GlobalExpanderTest, TabAndEnterArriveAfterThePasteAndOnlyTheTriggerIsErased) {
    start();
    // The three parts are the typed text, the letter sent_keys gives for the delimiter, and the
    // character the field ends with.
    for (auto [typed, key, expected] : {std::tuple{u"/so\t", "T", "\t"}, {u"/so\n", "E", "\n"}}) {
        desktop.set_field(fields.at(window), u"");
        type(typed);
        EXPECT_EQ(field(), "/so") << key;  // swallowed
        take_sent();
        ASSERT_EQ(pacing.run_workers(), 1);
        // Three Backspaces and not four, because the swallowed delimiter never reached the field.
        // It is sent as a key after the paste, so Tab cannot move the focus before the text has
        // arrived.
        EXPECT_EQ(sent_keys(), std::string("BBB^V") + key);
        EXPECT_EQ(field(), fmt::format("{}{}", kSignOff, expected));
        EXPECT_EQ(clipboard_text(), "old clip");
    }
    // A refused expansion still hands the key on at once.
    desktop.set_field(fields.at(window), u"");
    clipboard.fail_opens(10);
    type(u"/so\n");
    take_sent();
    ASSERT_EQ(pacing.run_workers(), 1);
    // Neither a Backspace nor a paste, but the Enter the user typed must not be lost.
    EXPECT_EQ(sent_keys(), "E");
    EXPECT_EQ(field(), "/so\n");
    // So does a match whose worker cannot start: the key is not swallowed.
    desktop.set_field(fields.at(window), u"");
    // start_thread now throws while the key is being handled. The match is dropped, and the flag
    // checked below has to be cleared again, since no worker is there to do it.
    pacing.fail_workers = true;
    type(u"/so\t");
    EXPECT_EQ(field(), "/so\t");
    EXPECT_FALSE(expander.state().expansion_in_progress.load());
}

// Before the guard, a desktop that cannot swallow keys (X11) let Tab move the focus first, and
// the Backspaces and the paste went to the next field.
TEST_F(GlobalExpanderTest, WhereKeysCannotBeSwallowedTabAndEnterLeaveTheTriggerAsTyped) {
    // The hook still hears the keys but can no longer hold them back from the application.
    hook.set_swallows_events(false);
    start();
    for (std::u16string_view typed : {u"/so\t", u"/so\n"}) {
        desktop.set_field(fields.at(window), u"");
        type(typed);
        take_sent();
        // The match is refused before a worker starts, so there is also no key to send afterwards.
        EXPECT_EQ(pacing.run_workers(), 0);
        EXPECT_EQ(sent_keys(), "");
        EXPECT_EQ(field(),
                  base::text::utf16::from_utf16(typed));  // Tab and Enter reached the field
    }
    // A space is no action: it still ends an expansion.
    desktop.set_field(fields.at(window), u"");
    // The space only adds a character to the same field, so it can be erased along with the
    // trigger.
    type(u"/so ");
    ASSERT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(), fmt::format("{} ", kSignOff));
}

TEST_F(GlobalExpanderTest, NothingIsErasedUnlessTheSameUnlockedWindowWaitsWithNoKeyHeldOrTyped) {
    start();
    struct Case {
        std::string name;
        std::function<void()> during;  // at the worker's first pause
        std::string log;
    };
    // The worker checks again after its first pause, because the user may have acted in that time.
    // Each row changes one condition and names the reason expected in the log.
    const Case cases[] = {
        {"another window", [&] { add_app(u"other", 50); }, "another window is in front"},
        {"locked", [&] { desktop.set_input_desktop(u"Winlogon"); }, "the screen is locked"},
        {"Shift held", [&] { hook.set_key_down(platform::kVkShift, true); }, "a modifier key is held"},
        {"key typed", [&] { type(u"x"); }, "a key was typed meanwhile"},
    };
    for (const auto& c : cases) {
        // Undoes what the row before may have changed: the window in front, the input desktop and
        // the Shift key.
        desktop.set_foreground(window);
        desktop.set_input_desktop(u"Default");
        hook.set_key_down(platform::kVkShift, false);
        desktop.set_field(fields.at(window), u"");
        type(u"/so\t");
        take_sent();
        bool first = true;
        pacing.on_sleep = [&](std::chrono::milliseconds) {
            // Runs once only; the worker pauses again in some rows, and a second call would add
            // the window or type the key another time.
            if (std::exchange(first, false)) c.during();
        };
        ASSERT_EQ(pacing.run_workers(), 1) << c.name;
        pacing.on_sleep = nullptr;
        const std::string keys = sent_keys();
        EXPECT_EQ(keys.find('B'), std::string::npos) << c.name;
        EXPECT_EQ(keys.find('V'), std::string::npos) << c.name;
        // The swallowed Tab goes only to the window it was typed in.
        EXPECT_EQ(keys, c.name == "another window" ? "" : "T") << c.name;
        // Compares only the beginning, because the typed "x" and the Tab handed back may follow
        // the trigger.
        EXPECT_TRUE(field().starts_with("/so")) << c.name;
        EXPECT_EQ(clipboard_text(), "old clip") << c.name;
        EXPECT_TRUE(log.has_message(fmt::format("[GlobalExpander] Expansion not made ({}); trigger left as typed",
                                                c.log)))
            << c.name;
    }
    // Shift held for less than 500 ms is waited for.
    desktop.set_foreground(window);
    desktop.set_input_desktop(u"Default");
    desktop.set_field(fields.at(window), u"");
    type(u"/so ");
    // Shift goes down after the trigger was matched, so it affects only the worker and not the
    // characters typed.
    hook.set_key_down(platform::kVkShift, true);
    int polls = 0;
    pacing.on_sleep = [&](std::chrono::milliseconds) {
        // The key is released at the third pause. The worker keeps looking during its pauses and
        // goes on as soon as no modifier is held.
        if (++polls == 3) hook.set_key_down(platform::kVkShift, false);
    };
    ASSERT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(), fmt::format("{} ", kSignOff));
}

// A source that tells the modifiers with each key is believed over the key state, which fast
// typing has already moved past; its AltGr is the third level's shift without Ctrl, as on X.
TEST_F(GlobalExpanderTest, TheModifiersAKeyCameWithDecideWhatItTyped) {
    add_snippet("/\u20AC!", "euro");
    start();
    struct Case {
        platform::HeldModifiers last_key;  // with the 1 key
        int expansions;
    };
    // The row fixes only the modifiers of the third key: with Shift the 1 key types "!" and
    // completes the trigger.
    const Case cases[] = {
        {{.shift = true}, 1},
        {{.shift = true, .alt = true}, 0},  // Alt forgets what was typed
        {{}, 0},                            // "1", not "!"
    };
    for (const auto& c : cases) {
        expander.state().clear_buffer();
        // Sends a press with the modifiers inside the event and leaves the simulated key state
        // alone, so a pass shows that the event's own modifiers were used.
        const auto press = [&](std::uint32_t vk, platform::HeldModifiers held) {
            platform::KeyEvent event;
            event.virtual_key = vk;
            event.key_down = true;
            event.held = held;
            hook.inject_key(event);
        };
        press(0xBF, {});
        press('E', {.alt_gr = true});
        press('1', c.last_key);
        press(0x20, {});
        // Only the number of workers is compared; the keys are injected into the hook, and the
        // field is not looked at.
        EXPECT_EQ(pacing.run_workers(), c.expansions);
    }
}

TEST_F(GlobalExpanderTest, InjectedKeysAreIgnoredTaggedOrNot) {
    start();
    // Tag 0 stands for keys injected by other programs, the other for the program's own. Without
    // this rule a pasted or simulated "/so " could set off another expansion.
    for (std::uint64_t tag : {std::uint64_t{0}, platform::kSyntheticInputTag}) {
        for (std::uint32_t key : {0xBFu, std::uint32_t{'S'}, std::uint32_t{'O'}, 0x20u}) {
            platform::KeyEvent event;
            event.virtual_key = key;
            event.key_down = true;
            event.injected = true;
            event.extra_info = tag;
            hook.inject_key(event);
        }
    }
    std::lock_guard lock(expander.state().buffer_mutex);
    // Checks more than the missing worker: the injected characters must not even be remembered, or
    // they would mix with what the user types next.
    EXPECT_TRUE(expander.state().buffer.empty());
    EXPECT_EQ(pacing.run_workers(), 0);
}

TEST_F(GlobalExpanderTest, DisabledShortcutsNeverExpandAndChangesWaitForTheRefresh) {
    add_snippet("/off", "never", true, false);
    start();
    type(u"/off ");
    EXPECT_EQ(pacing.run_workers(), 0);

    // The table was read at the start, so the changed row has no effect yet and the old text is
    // still pasted.
    store.exec("UPDATE expander_snippets SET expansion = 'Changed' WHERE trigger = '/so'");
    desktop.set_field(fields.at(window), u"");
    type(u"/so ");
    pacing.run_workers();
    EXPECT_EQ(field(), fmt::format("{} ", kSignOff));

    // Reads the rows again while the hooks keep running; no stop and start is needed.
    ASSERT_TRUE(expander.refresh(store.with_database()));
    desktop.set_field(fields.at(window), u"");
    type(u"/so ");
    pacing.run_workers();
    EXPECT_EQ(field(), "Changed ");
}

TEST_F(GlobalExpanderTest, PlaceholdersAreFilledOnTheWorkerFromTheUsersClipboard) {
    add_snippet("/cb", "[%clipboard%]");
    start();
    type(u"/cb.");
    ASSERT_EQ(pacing.run_workers(), 1);
    // The placeholder takes what the user had copied, not the expansion that passes through the
    // same clipboard, and the typed period follows it.
    EXPECT_EQ(field(), "[old clip].");
    EXPECT_EQ(clipboard_text(), "old clip");
}

// A trigger of 8 MB took 262 MB of per-character tables, although no typing could ever match it.
TEST_F(GlobalExpanderTest, ATriggerLongerThanTheTypedBufferGetsNoEntry) {
    // The buffer holds 128 characters and a match needs the delimiter too, so 127 is the longest
    // trigger that fits; 128 letters and a delimiter would be 129.
    add_snippet(std::string(127, 'a'), "longest");
    add_snippet(std::string(128, 'b'), "never", false);
    add_snippet(std::string(1 << 20, 'c'), "never", false);
    start();
    {
        // The table is shared with the hook thread. The block releases the lock before typing
        // makes the expander look the trigger up.
        std::lock_guard lock(expander.state().table_mutex);
        // The fixture's "/so" and the longest that can be typed.
        ASSERT_EQ(expander.state().table.size(), 2u);
        for (const auto& entry : expander.state().table) EXPECT_NE(entry.expansion, "never");
    }
    // 127 letters and the period fill the buffer to exactly 128, the last length at which nothing
    // is trimmed.
    type(std::u16string(127, u'a') + u".");
    ASSERT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(), "longest.");
}

TEST_F(GlobalExpanderTest, StartStopAndRefreshFollowTheirStates) {
    // Off: a refresh reads nothing (not even the missing database); a stop does nothing.
    testing::ShortcutDatabase closed;
    // Leaves the cell empty, so an attempt to read the shortcuts gives an error that shows in the
    // result.
    closed.close();
    EXPECT_TRUE(expander.refresh(closed.with_database()));
    expander.stop();
    EXPECT_FALSE(expander.is_running());
    EXPECT_EQ(expander.start(closed.with_database()).error(), "Database not initialized");

    start();
    // Running: a second start reloads nothing.
    add_snippet("/new", "New");
    // Succeeds without reading: the table below still has one entry although "/new" is already in
    // the database.
    ASSERT_TRUE(expander.start(store.with_database()));
    {
        std::lock_guard lock(expander.state().table_mutex);
        EXPECT_EQ(expander.state().table.size(), 1u);
    }
    // Unlike the refresh while off, this one needs the database and reports that it is missing.
    // The next one succeeds, so the failure does not end the running expander.
    EXPECT_EQ(expander.refresh(closed.with_database()).error(), "Database not initialized");
    ASSERT_TRUE(expander.refresh(store.with_database()));
    {
        std::lock_guard lock(expander.state().table_mutex);
        EXPECT_EQ(expander.state().table.size(), 2u);
    }

    // A stop answers at once; the thread removes the hooks and ends.
    type(u"/s");
    // Two characters of a trigger are still in the buffer here, so the check below can tell
    // whether the stop clears it.
    expander.stop();
    // The hooks are removed on their own thread, so the counts and log messages below hold only
    // after this wait.
    expander.wait_for_hook_threads();
    EXPECT_FALSE(expander.is_running());
    {
        // What the table held goes back until the next start reads it again.
        std::lock_guard lock(expander.state().table_mutex);
        // Capacity and not size: the memory itself has to be released, not just the entries
        // removed.
        EXPECT_EQ(expander.state().table.capacity(), 0u);
    }
    EXPECT_EQ(hook.keyboard_hook_count(), 1u);  // the test's observer
    {
        std::lock_guard lock(expander.state().buffer_mutex);
        EXPECT_TRUE(expander.state().buffer.empty());
    }
    EXPECT_TRUE(log.has_message("[GlobalExpander] Quit posted to the hook thread"));
    EXPECT_TRUE(log.has_message("[GlobalExpander] Windows hooks removed, thread exiting"));

    // A failed keyboard hook: back to off.
    hook.fail_next_install("access denied");
    EXPECT_EQ(expander.start(store.with_database()).error(), "Global text expansion could not start: access denied");
    // The thread that failed to install the hook ends by itself; the wait lets it finish before
    // the state is read.
    expander.wait_for_hook_threads();
    EXPECT_FALSE(expander.is_running());
    EXPECT_TRUE(log.has_message("[GlobalExpander] Failed to install keyboard hook: access denied"));

    // Timed out: the thread that comes up later removes its hooks and never runs.
    pacing.hold_hook_thread = true;
    pacing.time_out_waits = true;
    EXPECT_EQ(expander.start(store.with_database()).error(), "Global text expansion did not start in time");
    // The late thread runs only now, after start has already reported the failure. It must notice
    // that nobody waits for it any more.
    pacing.release_held_hook_thread();
    expander.wait_for_hook_threads();
    EXPECT_FALSE(expander.is_running());
    // Back to the observer alone: the late thread left no hook behind.
    EXPECT_EQ(hook.keyboard_hook_count(), 1u);
    pacing.hold_hook_thread = false;
    pacing.time_out_waits = false;
    start();
    // The observer and the expander's own hook. A failed and a timed-out start leave it able to
    // start again.
    EXPECT_EQ(hook.keyboard_hook_count(), 2u);
}

TEST_F(GlobalExpanderTest, WithoutTheMouseHookItRunsAndClicksResetNothing) {
    NoMouseInput no_mouse(hook);
    // A second expander on the same hook. The fixture's own one is not started in this test, so a
    // typed trigger is handled once.
    GlobalExpander keyboard_only(ExpanderParts{insertion, no_mouse, translator});
    ASSERT_TRUE(keyboard_only.start(store.with_database()));
    EXPECT_TRUE(keyboard_only.is_running());
    EXPECT_TRUE(log.has_message(
        "[GlobalExpander] Failed to install mouse hook: mouse hooks are refused (continuing without it)"));
    type(u"/so");
    hook.inject_mouse({platform::MouseAction::LeftDown});
    type(u" ");
    // The same click between trigger and space prevents the expansion when the mouse hook is
    // there; here the trigger is still remembered.
    EXPECT_EQ(pacing.run_workers(), 1);
    EXPECT_EQ(field(), fmt::format("{} ", kSignOff));
    // The fixture's destructor stops only its own expander, so this one must be ended before it
    // and no_mouse go out of scope.
    keyboard_only.stop();
    keyboard_only.wait_for_hook_threads();
}

}  // namespace
}  // namespace mt::services::shortcuts

namespace mt::services::shortcuts {
namespace {

// Where the desktop lets no program hear other applications' keys, the expander says so and
// starts nothing that would only look as if it listened.
TEST_F(GlobalExpanderTest, WhereNoKeysAreHeardItSaysSoAndDoesNotStart) {
    platform::UnheardInputHook unheard;
    // Built like the fixture's expander except for the hook, so the refusal can come only from
    // there.
    GlobalExpander deaf(ExpanderParts{insertion, unheard, translator});
    // The database is present and holds a shortcut, which rules out a missing database as the
    // reason for the error.
    const auto started = deaf.start(store.with_database());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), kTypedKeysNotHeard);
    EXPECT_FALSE(deaf.is_running());
}

}  // namespace
}  // namespace mt::services::shortcuts
