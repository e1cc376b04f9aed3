// The AT-SPI reader finds the focused field of another application and reads its text and caret
// as the field holds them; a window that offers no accessibility interface has nothing to read.

#include "desktop_session.h"
#include "notes_app.h"
#include "poll_until.h"
#include "support/wait_limits.h"

#include "platform/linux/accessibility/atspi_text_fields.h"
#include "platform/linux/x11/x11_desktop.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace mt::platform::linux_impl {
namespace {

using namespace std::chrono_literals;

std::vector<SyntheticKey> typed(std::u16string_view text) {
    std::vector<SyntheticKey> keys;
    for (char16_t unit : text) {
        keys.push_back({.scan_code = unit, .unicode = true});
        keys.push_back({.scan_code = unit, .key_up = true, .unicode = true});
    }
    return keys;
}

std::unique_ptr<TextFieldSession> open_session(TextFieldReader& reader) {
    auto session = reader.open_session();
    if (session) session->set_timeouts(1000ms, 1000ms);
    return session;
}

// A reader that asks only the application of the window in front, as the program's does.
std::unique_ptr<TextFieldReader> front_window_reader(ForegroundWindows& windows) {
    return make_atspi_text_field_reader([&windows]() -> std::optional<std::uint32_t> {
        const auto window = windows.foreground_window();
        return window != 0 ? windows.window_process(window) : std::nullopt;
    });
}

// The focused field, once the application that holds it is on the accessibility bus: a new
// application joins the bus on its own time, which can be after its window has taken the focus
// and its field the typed keys.
std::unique_ptr<FocusedElement> focused_element_once_joined(TextFieldSession& session) {
    std::unique_ptr<FocusedElement> element;
    testing::poll_until([&] { return (element = session.focused_element()) != nullptr; });
    return element;
}

TEST(AccessibilityReader, TheFocusedFieldOfAnotherApplicationIsReadWithItsCaret) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::NotesApp notes;
    ASSERT_TRUE(notes.wait_for("focused"));
    const auto keys = typed(u"Hello, world");
    ASSERT_EQ(make_xtest_synthetic_input().value()->send(keys, 0), keys.size());
    ASSERT_TRUE(notes.wait_for("text Hello, world")) << notes.text();

    auto reader = make_atspi_text_field_reader();
    auto session = open_session(*reader);
    ASSERT_TRUE(session) << "The session has no accessibility bus.";
    auto element = focused_element_once_joined(*session);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->process_id(), static_cast<std::uint32_t>(notes.pid()));
    EXPECT_EQ(element->is_password(), false);
    ASSERT_TRUE(element->offers_text_pattern());
    EXPECT_FALSE(element->offers_value_pattern());
    const auto id = element->runtime_id();
    ASSERT_TRUE(id && !id->empty());
    EXPECT_EQ(session->focused_element()->runtime_id(), id);  // the same field, asked again

    auto pattern = element->text_pattern();
    ASSERT_TRUE(pattern);
    auto document = pattern->document_range();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->text(100), u"Hello, world");
    EXPECT_EQ(document->text(3), u"Hel");
    // No selection: one empty range at the caret, which is at the end of what was typed.
    auto selection = pattern->selection();
    ASSERT_TRUE(selection);
    ASSERT_EQ(selection->size(), 1U);
    const TextRange& caret = *selection->front();
    EXPECT_EQ(caret.compare_endpoints(RangeEndpoint::Start, caret, RangeEndpoint::End), 0);
    EXPECT_EQ(caret.compare_endpoints(RangeEndpoint::Start, *document, RangeEndpoint::End), 0);
    auto before = document->clone();
    ASSERT_TRUE(before->move_endpoint_by_range(RangeEndpoint::End, caret, RangeEndpoint::Start));
    EXPECT_EQ(before->text(100), u"Hello, world");
    auto after = document->clone();
    ASSERT_TRUE(after->move_endpoint_by_range(RangeEndpoint::Start, caret, RangeEndpoint::End));
    EXPECT_EQ(after->text(100), u"");
}

// On the real desktop every read of an editor's field ran out of time or was refused as busy:
// the search for the focus asked every application on the bus, and one whose main loop was
// busy (the program's own windows among them) held each of its calls up to the call limit.
// Beside an application that never answers, a question to it costs half the call's limit and
// more (15 s here), far above what a read costs even on a loaded machine.
TEST(AccessibilityReader, AFieldIsReadTenTimesBesideAnApplicationThatNeverAnswers) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::NotesApp hung("Hung", 0, testing::NotesApp::Answers::never);
    ASSERT_TRUE(hung.wait_for("hung"));
    testing::NotesApp notes("Editor", 40);
    ASSERT_TRUE(notes.wait_for("focused"));
    const auto keys = typed(u"Dear Sir");
    ASSERT_EQ(make_xtest_synthetic_input().value()->send(keys, 0), keys.size());
    ASSERT_TRUE(notes.wait_for("text Dear Sir")) << notes.text();

    auto windows = make_x11_foreground_windows();
    ASSERT_TRUE(windows) << windows.error();
    auto reader = front_window_reader(**windows);
    auto session = reader->open_session();
    ASSERT_TRUE(session) << "The session has no accessibility bus.";
    session->set_timeouts(30s, 30s);
    ASSERT_TRUE(focused_element_once_joined(*session));
    for (int read = 0; read < 10; ++read) {
        const auto started = std::chrono::steady_clock::now();
        auto element = session->focused_element();
        ASSERT_TRUE(element) << "read " << read;
        EXPECT_EQ(element->process_id(), static_cast<std::uint32_t>(notes.pid()));
        auto pattern = element->text_pattern();
        ASSERT_TRUE(pattern) << "read " << read;
        auto document = pattern->document_range();
        ASSERT_TRUE(document) << "read " << read;
        EXPECT_EQ(document->text(100), u"Dear Sir");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_LT(took, 5s) << "read " << read << " took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// Each answer of a busy application came within the limit for one message, so a search that
// needed several of them ran for most of a second, far past the limit set for finding the field.
// And libatspi sends one question as two messages, each with the whole time left, and over an
// application's own connection waits in rounds of that time, ending only after a round that ends
// past it: one unanswered question took up to four times the search's limit. Each search here
// starts as the application's stall begins, and the stall outlasts twice the limit: past the
// limit a search takes only the time to notice it, far less than a second round of the limit
// even on a loaded machine.
TEST(AccessibilityReader, TheSearchForTheFocusEndsAtItsLimitInABusyApplication) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::NotesApp busy("Busy", 0, testing::NotesApp::Answers::busy);
    ASSERT_TRUE(busy.wait_for("busy"));
    ASSERT_TRUE(busy.wait_for("focused"));
    auto windows = make_x11_foreground_windows();
    ASSERT_TRUE(windows) << windows.error();
    auto reader = front_window_reader(**windows);
    auto session = reader->open_session();
    ASSERT_TRUE(session) << "The session has no accessibility bus.";
    constexpr auto limit = 2s;
    session->set_timeouts(limit, limit);
    for (int read = 0; read < 3; ++read) {
        ASSERT_TRUE(busy.wait_for("stalled")) << "read " << read;
        const auto started = std::chrono::steady_clock::now();
        // None, as the stall outlasts the limit (unless this test was held up past the stall).
        auto element = session->focused_element();
        const auto took = std::chrono::steady_clock::now() - started;
        if (element) EXPECT_EQ(element->process_id(), static_cast<std::uint32_t>(busy.pid()));
        EXPECT_LT(took, limit + limit / 2) << "read " << read << " took "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The unique names that this process holds on the accessibility bus, but `other`'s own.
std::vector<std::string> own_names_on(GDBusConnection* other) {
    std::vector<std::string> names;
    GVariant* listed = g_dbus_connection_call_sync(
        other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (listed == nullptr) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(listed, "(as)", &iter);
    for (const gchar* name = nullptr; g_variant_iter_next(iter, "&s", &name);) {
        if (name[0] != ':' || std::string_view(name) == g_dbus_connection_get_unique_name(other))
            continue;
        GVariant* pid = g_dbus_connection_call_sync(
            other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (pid == nullptr) continue;
        guint32 owner = 0;
        g_variant_get(pid, "(u)", &owner);
        g_variant_unref(pid);
        if (owner == static_cast<guint32>(getpid())) names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(listed);
    return names;
}

// Once the reader had connected, this process's accessibility bus connection was read only
// during the reader's own calls: a screen reader asking about the program's windows after the
// first paste waited 15 s each time, for an empty answer.
TEST(AccessibilityReader, AfterAReadThisProcessStillAnswersOnTheAccessibilityBusAtOnce) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::NotesApp notes;
    ASSERT_TRUE(notes.wait_for("focused"));
    auto reader = make_atspi_text_field_reader();
    auto session = open_session(*reader);
    ASSERT_TRUE(session) << "The session has no accessibility bus.";
    ASSERT_TRUE(focused_element_once_joined(*session));

    std::unique_ptr<GDBusConnection, Unref> session_bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(session_bus);
    GVariant* address = g_dbus_connection_call_sync(
        session_bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(address);
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    std::unique_ptr<GDBusConnection, Unref> other(g_dbus_connection_new_for_address_sync(
        text,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    g_variant_unref(address);
    ASSERT_TRUE(other);
    const auto names = own_names_on(other.get());
    ASSERT_EQ(names.size(), 1u);

    // Another client's question to this process, answered while this thread serves its main loop
    // as the program's GTK thread does.
    struct Answer {
        bool done = false;
        bool ok = false;
    } answer;
    const auto asked = std::chrono::steady_clock::now();
    g_dbus_connection_call(
        other.get(), names.front().c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& answer = *static_cast<Answer*>(data);
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            answer.ok = reply != nullptr;
            if (reply != nullptr) g_variant_unref(reply);
            answer.done = true;
        },
        &answer);
    ASSERT_TRUE(testing::pump_until([&] { return answer.done; }, mt::testing::kEventLimit));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(answer.ok);
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
    std::printf("[ timing ] a question to this process on the accessibility bus: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(AccessibilityReader, AWindowWithoutAnAccessibilityInterfaceHasNoFieldToRead) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    testing::NotesApp notes;
    ASSERT_TRUE(notes.wait_for("focused"));
    auto reader = make_atspi_text_field_reader();
    auto session = open_session(*reader);
    ASSERT_TRUE(session) << "The session has no accessibility bus.";
    ASSERT_TRUE(focused_element_once_joined(*session));  // the notes field, while it has the focus

    // A plain X window takes the focus: it speaks no accessibility protocol at all.
    testing::OtherClient plain;
    Display* display = plain.display();
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XMapRaised(display, window);
    XSync(display, False);
    ASSERT_TRUE(notes.wait_for("unfocused"));
    EXPECT_EQ(session->focused_element(), nullptr);
    XDestroyWindow(display, window);
    XSync(display, False);
}

}  // namespace
}  // namespace mt::platform::linux_impl
