// Global shortcuts grabbed on the root window and keys typed through XTest keep the contract of
// their simulated twins; a chord another application holds is refused.

#include "desktop_session.h"

#include "platform/linux/gtk/glib_event_loop.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/sim/global_shortcuts.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace mt::platform::linux_impl {
namespace {

using testing::pump_until;

// Not Ctrl+Alt with a function key: X servers keep those for switching screens.
const Shortcut kChord{.alt = true, .control = true, .key = "KeyM"};

// The implementation under test, how the user presses a chord, and how another application
// takes one.
struct ShortcutsUnderTest {
    std::unique_ptr<EventLoop> loop;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::function<void(const Shortcut&)> press;
    std::function<void(const Shortcut&)> take_by_other;
    std::unique_ptr<testing::OtherClient> other;
};

using Maker = ShortcutsUnderTest (*)();

ShortcutsUnderTest make_sim() {
    ShortcutsUnderTest t;
    auto sim_shortcuts = std::make_unique<sim::SimGlobalShortcuts>();
    auto* raw = sim_shortcuts.get();
    t.shortcuts = std::move(sim_shortcuts);
    t.press = [raw](const Shortcut& s) {
        raw->trigger(s, ShortcutState::Pressed);
        raw->trigger(s, ShortcutState::Released);
    };
    t.take_by_other = [raw](const Shortcut& s) { raw->take_by_other_program(s); };
    return t;
}

std::vector<unsigned long> modifier_keys(const Shortcut& s) {
    std::vector<unsigned long> keys;
    if (s.control) keys.push_back(XK_Control_L);
    if (s.alt) keys.push_back(XK_Alt_L);
    if (s.shift) keys.push_back(XK_Shift_L);
    if (s.super) keys.push_back(XK_Super_L);
    return keys;
}

unsigned long key_symbol(const Shortcut& s) { return s.key == "KeyM" ? XK_m : XK_j; }

ShortcutsUnderTest make_real() {
    ShortcutsUnderTest t;
    t.loop = make_glib_event_loop();
    t.shortcuts = make_x11_global_shortcuts(*t.loop).value();
    t.other = std::make_unique<testing::OtherClient>();
    auto* other = t.other.get();
    t.press = [other](const Shortcut& s) { other->press_chord(modifier_keys(s), key_symbol(s)); };
    t.take_by_other = [other](const Shortcut& s) {
        const unsigned int mods = (s.control ? ControlMask : 0U) | (s.alt ? Mod1Mask : 0U);
        XGrabKey(other->display(), XKeysymToKeycode(other->display(), key_symbol(s)), mods,
                 DefaultRootWindow(other->display()), False, GrabModeAsync, GrabModeAsync);
        XSync(other->display(), False);
    };
    return t;
}

class Shortcuts : public ::testing::TestWithParam<Maker> {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        t = GetParam()();
    }
    // The handlers of the real shortcuts run on the loop, served here by the test's pump.
    bool settle(const std::function<bool()>& done) { return t.loop ? pump_until(done) : done(); }
    ShortcutsUnderTest t;
};

INSTANTIATE_TEST_SUITE_P(Kinds, Shortcuts, ::testing::Values(&make_sim, &make_real),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Sim" : "X11");
                         });

TEST_P(Shortcuts, APressedChordCallsItsHandlerDownThenUpUntilUnregistered) {
    std::vector<ShortcutState> states;
    ASSERT_TRUE(t.shortcuts->register_shortcut(kChord, [&](ShortcutState s) { states.push_back(s); }));
    EXPECT_TRUE(t.shortcuts->is_registered(kChord));
    EXPECT_FALSE(t.shortcuts->register_shortcut(kChord, nullptr));  // held by this program
    t.press(kChord);
    EXPECT_TRUE(settle([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector{ShortcutState::Pressed, ShortcutState::Released}));

    ASSERT_TRUE(t.shortcuts->unregister_shortcut(kChord));
    EXPECT_FALSE(t.shortcuts->unregister_shortcut(kChord));
    EXPECT_FALSE(t.shortcuts->is_registered(kChord));
    // Registered again after the release, it answers again; unregister_all ends it.
    ASSERT_TRUE(t.shortcuts->register_shortcut(kChord, [&](ShortcutState s) { states.push_back(s); }));
    ASSERT_TRUE(t.shortcuts->unregister_all());
    EXPECT_FALSE(t.shortcuts->is_registered(kChord));
}

TEST_P(Shortcuts, AChordAnotherApplicationHoldsIsRefused) {
    const Shortcut other_chord{.alt = true, .control = true, .key = "KeyJ"};
    t.take_by_other(other_chord);
    const auto refused = t.shortcuts->register_shortcut(other_chord, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The shortcut is already registered.");
    EXPECT_FALSE(t.shortcuts->is_registered(other_chord));
    // A refused grab leaves nothing half held: the free chord still registers.
    EXPECT_TRUE(t.shortcuts->register_shortcut(kChord, nullptr));
}

TEST(X11Shortcuts, CapsLockAndNumLockDoNotHideTheChord) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    auto loop = make_glib_event_loop();
    auto shortcuts = make_x11_global_shortcuts(*loop).value();
    int presses = 0;
    ASSERT_TRUE(shortcuts->register_shortcut(kChord, [&](ShortcutState s) {
        if (s == ShortcutState::Pressed) ++presses;
    }));
    testing::OtherClient user;
    for (unsigned long lock : {XK_Caps_Lock, XK_Num_Lock}) {
        user.press_chord({}, lock);  // on
        user.press_chord(modifier_keys(kChord), XK_m);
        user.press_chord({}, lock);  // off again
    }
    EXPECT_TRUE(pump_until([&] { return presses == 2; }));
    EXPECT_FALSE(make_x11_global_shortcuts(*loop).value()->register_shortcut(kChord, nullptr));
}

// A small application of another make: a window with one text field, in front.
class TextFieldWindow {
  public:
    TextFieldWindow() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "Notes");
        entry_ = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window_), entry_);
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~TextFieldWindow() { gtk_widget_destroy(window_); }
    bool focused() const {
        return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_);
    }
    std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

  private:
    GtkWidget* window_;
    GtkWidget* entry_;
};

std::vector<SyntheticKey> typed_text(std::u16string_view text) {
    std::vector<SyntheticKey> keys;
    for (char16_t unit : text) {
        keys.push_back({.scan_code = unit, .unicode = true});
        keys.push_back({.scan_code = unit, .key_up = true, .unicode = true});
    }
    return keys;
}

TEST(XTestTyping, TextAndKeysArriveInTheFocusedFieldInOrder) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    TextFieldWindow notes;
    ASSERT_TRUE(pump_until([&] { return notes.focused(); }));
    auto input = make_xtest_synthetic_input().value();
    // Plain letters, shifted ones, Latin-1 and a character no key of the keyboard carries, then
    // Backspace as a virtual key.
    auto keys = typed_text(u"Hi, Zoë ✓!x");
    keys.push_back({.virtual_key = kVkBack});
    keys.push_back({.virtual_key = kVkBack, .key_up = true});
    EXPECT_EQ(input->send(keys, 0x4D54), keys.size());
    EXPECT_TRUE(pump_until([&] { return notes.text() == "Hi, Zoë ✓!"; })) << notes.text();
}

// Another program's keyboard map (as XWayland takes a Wayland virtual keyboard's): the key that
// carried "v" carries "q" now, and "v" sits on a key that carried nothing. The keys sent before
// followed the map as it was at the start, and "v" arrived as "q" (Ctrl+V as Ctrl+Q).
TEST(XTestTyping, KeysFollowAKeyboardMapAnotherProgramChanged) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    TextFieldWindow notes;
    ASSERT_TRUE(pump_until([&] { return notes.focused(); }));
    auto input = make_xtest_synthetic_input().value();
    const std::vector<SyntheticKey> v_key = {{.virtual_key = 'V'},
                                             {.virtual_key = 'V', .key_up = true}};
    ASSERT_EQ(input->send(v_key, 0x4D54), v_key.size());
    ASSERT_TRUE(pump_until([&] { return notes.text() == "v"; })) << notes.text();

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(other, &min_code, &max_code);
    const KeyCode v_code = XKeysymToKeycode(other, XK_v);
    KeyCode spare = 0;
    for (int code = max_code; code >= min_code && spare == 0; --code) {
        int per_code = 0;
        KeySym* row = XGetKeyboardMapping(other, static_cast<KeyCode>(code), 1, &per_code);
        bool empty = true;
        for (int i = 0; i < per_code; ++i) empty = empty && row[i] == NoSymbol;
        XFree(row);
        if (empty) spare = static_cast<KeyCode>(code);
    }
    ASSERT_TRUE(v_code != 0 && spare != 0);
    int per_code = 0;
    KeySym* saved = XGetKeyboardMapping(other, v_code, 1, &per_code);
    std::vector<KeySym> original(saved, saved + per_code);
    XFree(saved);
    KeySym q[2] = {XK_q, XK_Q};
    KeySym v[2] = {XK_v, XK_V};
    XChangeKeyboardMapping(other, v_code, 2, q, 1);
    XChangeKeyboardMapping(other, spare, 2, v, 1);
    XSync(other, False);

    auto keys = v_key;
    keys.push_back({0, u'v', false, true});
    keys.push_back({0, u'v', true, true});
    EXPECT_EQ(input->send(keys, 0x4D54), keys.size());
    EXPECT_TRUE(pump_until([&] { return notes.text() == "vvv"; })) << notes.text();

    // The map as it was, for the tests after this one.
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(other, spare, 2, none, 1);
    XChangeKeyboardMapping(other, v_code, per_code, original.data(), 1);
    XSync(other, False);
    XCloseDisplay(other);
}

TEST(X11Foreground, TheWindowInFrontIsKnownWithItsTitleClassAndProcess) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    TextFieldWindow notes;
    ASSERT_TRUE(pump_until([&] { return notes.focused(); }));
    auto windows = make_x11_foreground_windows().value();
    // The window manager names the active window after GTK saw the focus arrive.
    WindowHandle front = 0;
    ASSERT_TRUE(pump_until([&] {
        front = windows->foreground_window();
        return windows->window_title(front, 256) == u"Notes";
    }));
    ASSERT_TRUE(windows->is_window(front));
    EXPECT_EQ(windows->window_title(front, 3), u"Not");
    EXPECT_FALSE(windows->window_class(front, 256).value_or(u"").empty());
    EXPECT_EQ(windows->window_process(front), getpid());
    const auto image = windows->process_image_path(getpid(), 4096).value_or(u"");
    EXPECT_TRUE(image.ends_with(u"test_platform_linux")) << image.size();
    EXPECT_EQ(windows->process_image_path(getpid(), 3), std::nullopt);  // longer than allowed
    EXPECT_EQ(windows->top_level_windows().front().window, front);
    EXPECT_FALSE(windows->is_window(0));
    EXPECT_FALSE(windows->window_process(0x7fffff0));
}

TEST(XTestTyping, TheKeyboardMapAnswersForCharactersAndKeys) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    auto input = make_xtest_synthetic_input().value();
    EXPECT_EQ(input->key_for_char(u'a'), 0x41);
    EXPECT_EQ(input->key_for_char(u'A'), 0x141);
    EXPECT_EQ(input->key_for_char(u'!'), 0x131);
    EXPECT_EQ(input->key_for_char(u'7'), 0x37);
    EXPECT_EQ(input->key_for_char(u'✓'), -1);
    EXPECT_EQ(input->scan_code_for_key(0x41), 30);  // the A key's scan code
    EXPECT_EQ(input->scan_code_for_key(kVkReturn), 28);
}

}  // namespace
}  // namespace mt::platform::linux_impl
