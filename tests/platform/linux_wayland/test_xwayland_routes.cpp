// The Linux platform on sway with XWayland: an X11 application in front is named by the X
// server, gets its keys through XTest and reads the compositor's clipboard as the X clipboard;
// a native Wayland application in front is still served by the compositor's own parts.

#include "base/text/utf16.h"
#include "platform/linux/notes_app.h"
#include "platform/linux/poll_until.h"
#include "platform/platform.h"
#include "wayland_rig.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::FootInFront;
using testing::NotesApp;
using testing::on_sway;
using testing::poll_until;
using testing::run;

bool x_display_beside() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// What an X client reads from the CLIPBOARD selection.
std::optional<std::string> x_clipboard_text() {
    return run(
        "GDK_BACKEND=x11 /usr/bin/python3 -c 'import gi; gi.require_version(\"Gdk\", \"3.0\"); "
        "gi.require_version(\"Gtk\", \"3.0\"); "
        "from gi.repository import Gdk, Gtk; "
        "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or \"\", end=\"\")'");
}

std::vector<std::uint8_t> utf16_block(const std::string& utf8) {
    std::vector<std::uint8_t> block;
    for (const char16_t unit : base::text::utf16::to_utf16(utf8 + '\0')) {
        block.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        block.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return block;
}

void write_clipboard(Clipboard& clipboard, const std::string& text) {
    ASSERT_TRUE(clipboard.open(std::nullopt));
    ASSERT_TRUE(clipboard.empty());
    auto handle = clipboard.allocate_block(utf16_block(text));
    ASSERT_TRUE(handle);
    ASSERT_TRUE(clipboard.set_data(kFormatUnicodeText, *handle));
    clipboard.close();
}

std::vector<SyntheticKey> unicode_keys(const std::string& utf8) {
    std::vector<SyntheticKey> keys;
    for (const char16_t unit : base::text::utf16::to_utf16(utf8)) {
        keys.push_back({0, unit, false, true});
        keys.push_back({0, unit, true, true});
    }
    return keys;
}

const std::vector<SyntheticKey> kPasteKeys = {{kVkControl, 0, false, false},
                                              {'V', 0, false, false},
                                              {'V', 0, true, false},
                                              {kVkControl, 0, true, false}};

TEST(XWaylandRoutes, AnX11ApplicationInFrontGoesTheX11WayAndAWaylandOneTheCompositors) {
    if (!on_sway() || !x_display_beside()) {
        GTEST_SKIP() << "needs sway with XWayland (MT_WAYLAND_XWAYLAND=1)";
    }
    Platform p = make_linux_platform();
    ASSERT_TRUE(p.synthetic_input && p.foreground && p.clipboard);

    NotesApp notes("X Notes", 0, false, "x11");
    ASSERT_TRUE(notes.wait_for("focused"));
    WindowHandle window = 0;
    ASSERT_TRUE(poll_until(
        [&] {
            window = p.foreground->foreground_window();
            return p.foreground->window_process(window) ==
                   std::optional<std::uint32_t>(notes.pid());
        },
        std::chrono::seconds(20)));
    const auto title = p.foreground->window_title(window, 64);
    EXPECT_EQ(title ? base::text::utf16::from_utf16(*title) : "", "X Notes");
    EXPECT_TRUE(p.synthetic_input->sends_shortcuts());

    const auto typed = unicode_keys("é ok");
    ASSERT_EQ(p.synthetic_input->send(typed, 1), typed.size());
    ASSERT_TRUE(notes.wait_for("text é ok")) << notes.text();

    ASSERT_TRUE(run("printf %s 'the user copy' | wl-copy"));
    ASSERT_TRUE(poll_until([&] { return x_clipboard_text() == "the user copy"; },
                           std::chrono::seconds(10)));
    write_clipboard(*p.clipboard, " pasted");
    ASSERT_EQ(p.synthetic_input->send(kPasteKeys, 1), kPasteKeys.size());
    ASSERT_TRUE(notes.wait_for("text é ok pasted")) << notes.text();
    write_clipboard(*p.clipboard, "the user copy");
    EXPECT_TRUE(
        poll_until([&] { return x_clipboard_text() == "the user copy"; }, std::chrono::seconds(10)))
        << x_clipboard_text().value_or("(none)");

    FootInFront foot(::testing::TempDir() + "/xwayland-foot.txt");
    ASSERT_TRUE(foot.wait_until_focused());
    ASSERT_TRUE(poll_until(
        [&] {
            window = p.foreground->foreground_window();
            const auto id = p.foreground->window_class(window, 64);
            return id && base::text::utf16::from_utf16(*id) == "foot";
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(p.foreground->window_process(window), std::optional<std::uint32_t>(foot.pid()));
    EXPECT_FALSE(p.synthetic_input->sends_shortcuts());
    auto line = unicode_keys("ok");
    line.push_back({kVkReturn, 0, false, false});
    line.push_back({kVkReturn, 0, true, false});
    ASSERT_EQ(p.synthetic_input->send(line, 1), line.size());
    EXPECT_TRUE(poll_until([&] { return foot.typed() == "ok\n"; }, std::chrono::seconds(10)))
        << foot.typed();
}

}  // namespace
}  // namespace mt::platform::linux_impl
