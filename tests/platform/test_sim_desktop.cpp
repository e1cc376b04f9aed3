// The simulated desktop behaves like a desktop where the shell relies on it: windows by label
// with their events, the close that a handler prevents, hooks that swallow, and menus that are
// clicked.

#include "platform/platform.h"
#include "platform/sim/desktop_windows.h"
#include "platform/sim/dialogs.h"
#include "platform/sim/fake_clock.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/input_hook.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/keyboard_pipe.h"
#include "platform/sim/synthetic_input.h"
#include "platform/sim/monitors.h"
#include "platform/sim/tray.h"
#include "platform/sim/microphone_feed.h"
#include "temp_folder.h"
#include "support/wait_limits.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mt::platform {
namespace {

// The size is in logical units. Tests change further fields, such as position and decorations,
// before they pass the result to create.
WindowSpec window_definition(std::string label, bool visible = true) {
    WindowSpec s;
    s.label = std::move(label);
    s.inner_size = {800, 600};
    s.visible = visible;
    return s;
}

TEST(SimWindows, WindowsAreFoundByLabelAndScaledByTheirScreen) {
    SimOptions options;
    // The screens stand side by side: the right one begins at x = 1920, where the left one ends,
    // and has a scale of 1.5.
    options.monitors = {{"LEFT", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                        {"RIGHT", {1920, 0, 2880, 1620}, {1920, 0, 2880, 1580}, 1.5}};
    auto p = make_sim_platform(options);
    auto& windows = *p.windows;
    EXPECT_EQ(windows.show("main").error(), kWindowNotFound);
    ASSERT_TRUE(windows.create(window_definition("main")));
    // A label belongs to one window at a time, so a second create fails.
    EXPECT_FALSE(windows.create(window_definition("main")));
    auto overlay = window_definition("overlay", false);
    overlay.position = LogicalPosition{2000, 80};  // on the right-hand screen
    overlay.inner_size = {480, 56};
    overlay.decorations = false;
    ASSERT_TRUE(windows.create(overlay));
    // The size was given in logical units and comes back in physical ones: 480 x 1.5 = 720 and 56
    // x 1.5 = 84. Without decorations there is no frame, so the outer size is the same.
    EXPECT_EQ(windows.inner_size("overlay").value(), (PhysicalSize{720, 84}));
    EXPECT_EQ(windows.outer_size("overlay").value(), (PhysicalSize{720, 84}));
    EXPECT_EQ(windows.scale_factor("overlay").value(), 1.5);
    EXPECT_EQ(windows.current_monitor("overlay").value()->name, "RIGHT");
    EXPECT_FALSE(windows.is_visible("overlay").value());
    EXPECT_TRUE(windows.is_visible("main").value());
    // The frame makes the outer size larger than the inner one.
    auto outer = windows.outer_size("main").value();
    EXPECT_GT(outer.width, 800u);
    EXPECT_GT(outer.height, 600u);
}

TEST(SimWindows, MovesAndResizesReachTheHandlerAndAPreventedCloseKeepsTheWindow) {
    auto p = make_sim_platform();
    // The cast gives access to the user_ calls of the simulation. On a reference it throws if the
    // platform holds another class.
    auto& windows = dynamic_cast<sim::SimWindows&>(*p.windows);
    std::vector<WindowEventKind> seen;
    bool prevent = true;
    // The returned value decides a CloseRequested: true keeps the window, false lets it close.
    windows.set_event_handler([&](const WindowEvent& e) {
        seen.push_back(e.kind);
        if (e.kind == WindowEventKind::CloseRequested && prevent) {
            // The handler may act on windows from inside the event.
            EXPECT_TRUE(windows.hide(e.label));
            return true;
        }
        return false;
    });
    ASSERT_TRUE(windows.create(window_definition("main")));
    windows.user_move("main", {10, 20});
    windows.user_resize("main", {900, 700});
    ASSERT_TRUE(windows.set_outer_position("main", {30, 40}));
    ASSERT_TRUE(windows.set_outer_position("main", {30, 40}));  // no change: no event
    windows.user_close("main");
    // The window outlives the prevented close, but the handler has hidden it.
    EXPECT_TRUE(windows.exists("main"));
    EXPECT_FALSE(windows.is_visible("main").value());
    prevent = false;
    windows.user_close("main");
    EXPECT_FALSE(windows.exists("main"));
    // In order: user_move, user_resize, the first set_outer_position, then one CloseRequested for
    // each user_close. Creating and hiding the window, repeating the position and the final
    // closing add nothing to the list.
    EXPECT_EQ(seen, (std::vector<WindowEventKind>{
                        WindowEventKind::Moved, WindowEventKind::Resized, WindowEventKind::Moved,
                        WindowEventKind::CloseRequested, WindowEventKind::CloseRequested}));
}

TEST(SimWindows, PageCallsAreRecordedAndForwardedToThePages) {
    auto p = make_sim_platform();
    auto& windows = dynamic_cast<sim::SimWindows&>(*p.windows);
    // Notes each function name and answers with an error, which lets the test see that the
    // channel's answer comes back to the caller.
    struct Pages : PageChannel {
        std::vector<std::string> names;
        std::expected<void, std::string> call_page_function(std::string_view, std::string_view name,
                                                            const nlohmann::json&) override {
            names.emplace_back(name);
            return std::unexpected(std::string("not connected"));
        }
    } pages;
    ASSERT_TRUE(windows.create(window_definition("overlay", false)));
    // With no pages attached the call still succeeds and is recorded.
    EXPECT_TRUE(windows.call_page_function("overlay", "setPaused", {true}));
    windows.attach_pages(&pages);
    EXPECT_EQ(windows.call_page_function("overlay", "setHidden", nlohmann::json::array()).error(),
              "not connected");
    EXPECT_EQ(pages.names, std::vector<std::string>{"setHidden"});
    // The record holds the call made before the pages were attached as well as the later one that
    // ended in an error.
    auto calls = windows.page_calls("overlay");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "setPaused");
    // The JSON library reads the braces in {true} as an array with one element.
    EXPECT_EQ(calls[0].args, nlohmann::json::array({true}));
}

TEST(SimInputHook, NewestHookFirstAndASwallowedKeyGoesNoFurther) {
    sim::SimInputHook input;
    std::vector<std::string> order;
    // A hook returns false to pass the key on and true to swallow it.
    auto older = input.install_keyboard_hook([&](const KeyEvent&) {
        order.push_back("older");
        return false;
    });
    auto newer = input.install_keyboard_hook([&](const KeyEvent& e) {
        order.push_back("newer");
        return e.virtual_key == 32;  // swallows Space
    });
    ASSERT_TRUE(older && newer);
    // Space stops at the newer hook, so inject_key gives true and the older one is not asked. Key
    // 65 passes both, newest first, which makes three entries in all: newer, newer, older.
    EXPECT_TRUE(input.inject_key({32, true}));
    EXPECT_FALSE(input.inject_key({65, true}));
    EXPECT_EQ(order, (std::vector<std::string>{"newer", "newer", "older"}));
    EXPECT_TRUE(input.key_down_now(65));
    input.inject_key({65, false});
    EXPECT_FALSE(input.key_down_now(65));
    // Letting go of the handle removes the hook, so only the older one is left.
    newer->reset();
    EXPECT_EQ(input.keyboard_hook_count(), 1u);
    // The prepared failure also applies to a mouse hook, and its text comes back as the error.
    input.fail_next_install("hook refused");
    EXPECT_EQ(input.install_mouse_hook([](const MouseEvent&) {}).error(), "hook refused");
}

TEST(SimKeyboardLayouts, KeysTranslateBothWaysPerLayout) {
    using Kind = KeyText::Kind;
    struct Case {
        std::uint32_t key;
        // In the cases below the first flag is Shift, the second AltGr and the third Caps Lock.
        KeyModifierState modifiers;
        KeyboardLayoutId layout;
        Kind kind;
        char16_t unit;
    };
    // Shift and Caps Lock cancel out on letters, so A with both gives a, while 1 with both still
    // gives an exclamation mark. The German layout swaps Y and Z. A key without an AltGr character
    // gives None, and a dead key has no unit of its own.
    const Case cases[] = {
        {'A', {}, sim::kSimUsLayout, Kind::Unit, u'a'},
        {'A', {true, false, false}, sim::kSimUsLayout, Kind::Unit, u'A'},
        {'A', {false, false, true}, sim::kSimUsLayout, Kind::Unit, u'A'},  // Caps Lock
        {'A', {true, false, true}, sim::kSimUsLayout, Kind::Unit, u'a'},
        {'1', {true, false, true}, sim::kSimUsLayout, Kind::Unit, u'!'},  // Caps Lock leaves digits
        {'E', {false, true, false}, sim::kSimUsLayout, Kind::Unit, u'\u20AC'},
        {'M', {false, true, false}, sim::kSimUsLayout, Kind::Unit, u'\u00B5'},
        {'Q', {false, true, false}, sim::kSimUsLayout, Kind::None, 0},
        {0xC0, {}, sim::kSimUsLayout, Kind::DeadKey, 0},
        {kVkReturn, {true, false, false}, sim::kSimUsLayout, Kind::Unit, u'\r'},
        {kVkBack, {}, sim::kSimUsLayout, Kind::Unit, u'\b'},
        {'Y', {}, sim::kSimUsLayout, Kind::Unit, u'y'},
        {'Y', {}, sim::kSimGermanLayout, Kind::Unit, u'z'},
        {'Z', {true, false, false}, sim::kSimGermanLayout, Kind::Unit, u'Y'},
        {kVkShift, {}, sim::kSimUsLayout, Kind::None, 0},
    };
    const sim::SimKeyTranslator translator;
    for (const auto& c : cases) {
        const auto text = translator.translate(c.key, 0, c.modifiers, c.layout);
        EXPECT_EQ(text.kind, c.kind) << c.key;
        EXPECT_EQ(text.unit, c.unit) << c.key;
        // The reverse lookup finds the same key for the character.
        if (c.kind == Kind::Unit && c.unit >= u' ') {
            const KeyForChar k = sim::sim_key_for_char(c.unit, c.layout);
            // The low byte is the virtual key; the bits above it are not compared. Control units
            // such as \r and \b lie below the space and skip this check.
            EXPECT_EQ(static_cast<std::uint32_t>(k & 0xFF), c.key) << c.key;
        }
    }
}

TEST(SimUserTyping, KeysReachTheFieldInItsLayoutUnlessAHookSwallowsThem) {
    sim::SimDesktop desktop;
    sim::SimClipboard clipboard;
    sim::SimInputHook hook;
    sim::SimSyntheticInput input(desktop, clipboard, hook);
    desktop.add_process(40, {u"C:\\Apps\\writer.exe"});
    sim::SimWindow top{40, 0, u"AppWindow", u"writer"};
    top.keyboard_layout = sim::kSimGermanLayout;
    const auto window = desktop.add_window(top);
    // The field, the focus of the window's thread and the foreground together decide where typed
    // keys land, so all three are set before typing.
    desktop.set_field(window, u"");
    desktop.set_focus(desktop.window_thread(window).value(), window);
    desktop.set_foreground(window);
    EXPECT_EQ(desktop.window_keyboard_layout(window), sim::kSimGermanLayout);

    std::vector<KeyEvent> seen;
    // The handle has to live through the typing, although nothing reads it again, because dropping
    // it removes the hook.
    auto swallow_x = hook.install_keyboard_hook([&](const KeyEvent& e) {
        seen.push_back(e);
        return e.virtual_key == 'X';
    });
    input.user_type(u"Zyx!\u20AC");
    input.user_press(0xC0);  // a dead key types nothing by itself
    // The x got no further than the hook. Z and y arrive as typed although their keys are swapped
    // in this layout.
    EXPECT_EQ(desktop.field_text(window), u"Zy!\u20AC");
    ASSERT_FALSE(seen.empty());
    // To a hook, user typing looks like a real keyboard: it is not marked as injected and carries
    // a scan code.
    EXPECT_FALSE(seen.front().injected);
    EXPECT_NE(seen.front().scan_code, 0u);
    // AltGr is the left Ctrl with the right Alt; the generic keys follow their sides.
    hook.set_key_down(kVkLeftControl, true);
    // Holding the left Ctrl makes the generic Ctrl read as down, while the generic Alt stays up
    // because no Alt key is held.
    EXPECT_TRUE(hook.key_down_now(kVkControl));
    EXPECT_FALSE(hook.key_down_now(kVkMenu));
    // One press of Caps Lock switches its state on, and the hook object is where that state can be
    // read.
    input.user_press(kVkCapital);
    EXPECT_TRUE(hook.caps_lock_on());
}

TEST(SimMicrophoneClip, FramesFollowTheStreamsRateAndChannelsThenSilenceOrTheStartAgain) {
    // A clip is its samples, its rate and its channel count. The stereo samples are interleaved,
    // so its four values make two frames.
    const sim::MicrophoneClip mono{{0.0f, 0.3f, 0.6f}, 1000, 1};
    const sim::MicrophoneClip stereo{{0.1f, -0.1f, 0.2f, -0.2f}, 1000, 2};
    // `from` and `count` are in frames of the stream, not of the clip, so `expected` holds count
    // times channels samples.
    struct Case {
        const sim::MicrophoneClip* clip;
        bool loop;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t from;
        std::size_t count;
        std::vector<float> expected;
    };
    // In the first case the stream runs at twice the clip's rate, so it reads the clip at
    // positions 0, 0.5, 1 and 1.5. Values between two frames are interpolated, giving 0, 0.15, 0.3
    // and 0.45, and each goes to both channels.
    const Case cases[] = {
        {&mono, false, 2000, 2, 0, 4, {0.0f, 0.0f, 0.15f, 0.15f, 0.3f, 0.3f, 0.45f, 0.45f}},
        {&mono, false, 1000, 1, 2, 3, {0.6f, 0.0f, 0.0f}},  // then silence
        {&mono, true, 1000, 1, 2, 3, {0.6f, 0.0f, 0.3f}},   // the start again
        {&stereo, false, 500, 1, 0, 2, {0.1f, 0.0f}},        // the first channel, every other frame
        {&stereo, false, 1000, 3, 1, 1, {0.2f, -0.2f, -0.2f}},
    };
    // Reused for all the cases, so clip_frames has to replace what the last one left; the size
    // check would notice if it appended.
    std::vector<float> out;
    for (const auto& c : cases) {
        // In the last case a stereo clip feeds three channels: frame 1 gives 0.2 and -0.2, and the
        // third channel repeats the second.
        sim::clip_frames(*c.clip, c.loop, c.rate, c.channels, c.from, c.count, out);
        ASSERT_EQ(out.size(), c.expected.size());
        // The loop runs over `out` and indexes `expected` as well, which is why the sizes are
        // asserted first. The tolerance allows for float rounding.
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << i;
    }
}

TEST(SimKeyboardPipe, ChordNamesBecomeKeysModifiersFirst) {
    // Case and the spaces around a name do not matter. The keys come out in the order they are
    // named, with the main key last.
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> pressed{
        {"Ctrl+Shift+Space", {kVkLeftControl, kVkLeftShift, 0x20}},
        {" alt + f4 ", {0xA4, 0x73}},
        {"win+d", {0x5B, 'D'}},
        {"Enter", {0x0D}},
        {"F24", {0x87}}};
    for (const auto& [line, keys] : pressed) EXPECT_EQ(sim::parse_key_chord_line(line), keys) << line;
    // The names before the last must be modifiers and the last one a key. "Ctrl+" therefore ends
    // in an empty name, and Space fails in front of A. F24 is accepted above, but F25 is an
    // unknown name.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "no key named"},
        {"Ctrl+", "\"\" is not a key"},
        {"Space+A", "\"Space\" is not a modifier"},
        {"Ctrl+F25", "\"F25\" is not a key"},
        {"Ctrl+Shift+Spacebar", "\"Spacebar\" is not a key"}};
    for (const auto& [line, error] : refused) EXPECT_EQ(sim::parse_key_chord_line(line).error(), error) << line;
}

// A line written to the pipe reaches the keyboard hooks as a press and a release; a bad line
// presses nothing, and a file that is not a pipe is refused.
TEST(SimKeyboardPipe, ChordsWrittenFromOutsideReachTheHooks) {
    test::TempFolder folder;
    sim::SimInputHook keys;
    // The hook may run on another thread than the test, so `seen` is touched only under this mutex
    // and each event wakes the wait below.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, bool>> seen;
    auto hook = keys.install_keyboard_hook([&](const KeyEvent& event) {
        std::lock_guard lock(mutex);
        seen.emplace_back(event.virtual_key, event.key_down);
        changed.notify_all();
        return false;
    });
    ASSERT_TRUE(hook);
    const auto path = folder.path() / "keys";
    // Nothing stands at the path yet, so open makes the named pipe itself. The hook is already
    // installed, so no chord can arrive unseen.
    auto pipe = sim::KeyboardPipe::open(path, keys);
    ASSERT_TRUE(pipe) << pipe.error();
    {
        // Opening a pipe for writing waits until it has a reader, so this has to come after
        // KeyboardPipe::open. The end of the block closes the stream and flushes both lines.
        std::ofstream writer(path);
        writer << "Ctrl+Nothing\nCtrl+Shift+Space\n";
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, mt::testing::kEventLimit, [&] { return seen.size() >= 6; }));
    // Three presses in the order named, then the releases in reverse. The bad line was written
    // first, so events from it would stand at the front and break the comparison.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{kVkLeftControl, true},
                                                                 {kVkLeftShift, true},
                                                                 {0x20, true},
                                                                 {0x20, false},
                                                                 {kVkLeftShift, false},
                                                                 {kVkLeftControl, false}}));
    EXPECT_FALSE(keys.key_down_now(kVkLeftControl));

    // The content is a valid chord, so the refusal comes from the kind of file alone.
    std::ofstream(folder.path() / "plain") << "Ctrl+Shift+Space\n";
    EXPECT_EQ(sim::KeyboardPipe::open(folder.path() / "plain", keys).error(), "it is not a named pipe");
}

TEST(SimDesktopLog, RecordsWhatReachesOtherApplicationsOnly) {
    test::TempFolder folder;
    const auto file = folder.path() / "desktop.jsonl";
    // 1000 is the program's own process id. The first window below belongs to it and must stay out
    // of the log.
    sim::SimDesktop desktop(1000);
    sim::SimClipboard clipboard;
    sim::SimInputHook hook;
    sim::SimSyntheticInput input(desktop, clipboard, hook);
    auto log = sim::DesktopLog::open(file);
    ASSERT_TRUE(log.has_value()) << log.error();
    // The clipboard takes a plain pointer while `log` still owns the object, so this comes before
    // the move into the desktop. The desktop then owns the log both write to, and being declared
    // first, it outlives the clipboard.
    clipboard.set_log(log->get());
    desktop.set_log(std::move(*log));

    const auto own = desktop.add_window({1000, 0, u"Main", u"Marrowtindle"});
    desktop.set_field(own, u"");
    desktop.set_focus(desktop.window_thread(own).value(), own);
    desktop.set_foreground(own);
    // None of this may be logged, so the first event expected below is the focus of the other
    // window.
    input.user_type(u"own");

    desktop.add_process(40, {u"C:\\Apps\\Writer.exe"});
    const auto writer = desktop.add_window({40, 0, u"Edit", u"Draft"});
    desktop.set_field(writer, u"");
    desktop.set_focus(desktop.window_thread(writer).value(), writer);
    desktop.set_foreground(writer);
    input.user_type(u"hi");
    clipboard.user_copy_text(u"copied");
    const SyntheticKey paste[] = {{'V', 0, false}, {'V', 0, true}};
    // The keys sent are just V down and V up. Ctrl is held in the hook's key state, and that makes
    // them a paste.
    hook.set_key_down(kVkControl, true);
    input.send(paste, 7);
    hook.set_key_down(kVkControl, false);

    std::vector<nlohmann::json> lines;
    // The log is still open here, so its lines must reach the file as they are written and not
    // when it closes.
    std::istringstream in(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    std::vector<std::string> events;
    for (const auto& line : lines) {
        events.push_back(line["event"].get<std::string>());
        if (line.contains("application")) {
            // The name is that of process 40's program file without its folder and extension.
            // Lines that name no application are passed over.
            EXPECT_EQ(line["application"], "Writer") << line.dump();
        }
    }
    // Nothing of the program's own window; each key's edit, then the key itself.
    EXPECT_EQ(events, (std::vector<std::string>{"focus", "field", "keys", "keys", "field", "keys", "keys",
                                                 "clipboard", "paste", "field", "keys"}));
    // The indexes follow the list above: 0 is the focus, 1 to 3 the edit, press and release of h,
    // 4 to 6 those of i, 7 the copy, and 8 to 10 the paste with its edit and keys.
    EXPECT_EQ(lines[0]["title"], "Draft");
    EXPECT_EQ(lines[4]["text"], "hi");
    // User typing has no tag and logs each press and release on a line of its own. The sent paste
    // carries its tag, 7, and has both V events on one line.
    EXPECT_EQ(lines[2]["tag"], nullptr);
    EXPECT_EQ(lines[2]["keys"], nlohmann::json::parse(R"([{"key":72,"up":false}])"));
    EXPECT_EQ(lines[7]["formats"], nlohmann::json::array({13}));
    EXPECT_EQ(lines[7]["text"], "copied");
    EXPECT_EQ(lines[8]["text"], "copied");
    EXPECT_EQ(lines[9]["text"], "hicopied");
    EXPECT_EQ(lines[10]["tag"], 7);
    EXPECT_EQ(lines[10]["keys"], nlohmann::json::parse(R"([{"key":86,"up":false},{"key":86,"up":true}])"));
    // The log holds typed and copied text, so only its owner may read or write the file.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SimTrayAndDialogs, MenusAreClickedAndDialogsAnsweredByTheTest) {
    sim::SimTray tray;
    std::vector<std::string> clicks;
    TrayIconSpec icon;
    icon.menu.entries = {TrayMenuItem{"show", "Show Marrowtindle"}, TrayMenuSeparator{}};
    icon.on_menu_item = [&](const std::string& id) { clicks.push_back(id); };
    auto id = tray.create_icon(std::move(icon));
    ASSERT_TRUE(id);
    // set_menu replaces the whole menu, so Quit now stands at entry 0. The handler given with the
    // icon stays in place and gets the click on the new entry.
    ASSERT_TRUE(tray.set_menu(*id, TrayMenu{{TrayMenuItem{"quit", "Quit"}}}));
    EXPECT_EQ(std::get<TrayMenuItem>(tray.menu(*id)->entries.at(0)).label, "Quit");
    EXPECT_TRUE(tray.click_menu_item(*id, "quit"));
    EXPECT_EQ(clicks, std::vector<std::string>{"quit"});
    // The failure is prepared in advance and hits the next call, here set_menu.
    tray.fail_next("no notification area");
    EXPECT_EQ(tray.set_menu(*id, {}).error(), "no notification area");

    sim::SimDialogs dialogs;
    int closed = 0;
    std::optional<bool> confirmed;
    dialogs.message({"Marrowtindle could not start", "Details: disk full"}, [&] { ++closed; });
    dialogs.confirm({"Delete", "Delete it?"}, [&](bool yes) { confirmed = yes; });
    EXPECT_EQ(dialogs.open_count(), 2u);
    // Answers go to the oldest open dialog first: this one closes the message, the next says no to
    // the confirmation, and the third finds nothing open and gives false.
    EXPECT_TRUE(dialogs.answer());
    EXPECT_TRUE(dialogs.answer(false));
    EXPECT_FALSE(dialogs.answer());
    EXPECT_EQ(closed, 1);
    // An empty optional is not equal to false, so this also proves that the callback ran.
    EXPECT_EQ(confirmed, false);
    // Dialogs stay in this list after they have been answered.
    EXPECT_EQ(dialogs.shown()[0].message.title, "Marrowtindle could not start");
}

TEST(FakeClock, MovesOnlyWhenTold) {
    SimOptions options;
    options.fake_clock = true;
    auto p = make_sim_platform(options);
    // The cast throws unless the option above really gave the platform a fake clock.
    auto& clock = dynamic_cast<sim::FakeClock&>(*p.clock);
    auto steady = clock.steady_now();
    auto wall = clock.system_now();
    // One advance moves both clocks by the same amount.
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(clock.steady_now() - steady, std::chrono::seconds(61));
    EXPECT_EQ(clock.system_now() - wall, std::chrono::seconds(61));
    clock.set_system_now(wall + std::chrono::hours(2));  // a sleep the steady clock missed
    // Still 61 seconds: setting the wall time leaves the steady clock alone.
    EXPECT_EQ(clock.steady_now() - steady, std::chrono::seconds(61));
}

}  // namespace
}  // namespace mt::platform
