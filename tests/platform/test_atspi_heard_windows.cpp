// The record of what the accessibility bus told of windows, fed the events as two applications'
// can reach the listener: each application's in its own order, the two interleaved.
#include "platform/linux/accessibility/atspi_heard_windows.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

const auto kThisProcess = static_cast<std::uint32_t>(::getpid());

WindowAddress address_of(const std::string& title) {
    return {":1." + title, "/org/a11y/atspi/accessible/1"};
}

HeardWindow told(const std::string& title, std::optional<std::uint32_t> pid = kThisProcess) {
    return {.address = address_of(title), .title = title, .application = "notes", .pid = pid};
}

std::string title_in_front(HeardWindows& heard) {
    const auto window = heard.window(heard.active());
    return window ? window->title : "(none)";
}

TEST(AtspiHeardWindows, TheWindowInFrontIsTheLastActivatedThatWasNotDeactivatedSince) {
    struct Event {
        char what;  // activated, deactivated, closed
        const char* title;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        const char* in_front;
    };
    const Case cases[] = {
        {"focus moved to Beta", {{'a', "Alpha"}, {'d', "Alpha"}, {'a', "Beta"}}, "Beta"},
        {"Beta's activation before Alpha's deactivation",
         {{'a', "Alpha"}, {'a', "Beta"}, {'d', "Alpha"}},
         "Beta"},
        // Alpha, busy, tells late of a focus it held for a moment before Beta's last.
        {"Alpha's moment told after Beta's activation",
         {{'a', "Alpha"}, {'a', "Beta"}, {'a', "Alpha"}, {'d', "Alpha"}},
         "Beta"},
        {"an application off the bus took the keyboard",
         {{'a', "Alpha"}, {'d', "Alpha"}},
         "(none)"},
        {"Beta closed while Alpha still holds",
         {{'a', "Alpha"}, {'a', "Beta"}, {'c', "Beta"}},
         "Alpha"},
        {"Beta closed after Alpha let go",
         {{'a', "Alpha"}, {'d', "Alpha"}, {'a', "Beta"}, {'c', "Beta"}},
         "(none)"},
        {"Alpha activated again",
         {{'a', "Alpha"}, {'d', "Alpha"}, {'a', "Beta"}, {'d', "Beta"}, {'a', "Alpha"}},
         "Alpha"},
    };
    for (const auto& c : cases) {
        HeardWindows heard;
        for (const auto& event : c.events) {
            if (event.what == 'a') heard.activated(told(event.title));
            if (event.what == 'd') heard.deactivated(address_of(event.title));
            if (event.what == 'c') heard.closed(address_of(event.title));
        }
        EXPECT_EQ(title_in_front(heard), c.in_front) << c.name;
    }
}

TEST(AtspiHeardWindows, KeepsEachWindowsHandleAndProcessAndForgetsAnEndedApplication) {
    HeardWindows heard;
    heard.activated({});  // no bus name: not a window
    EXPECT_EQ(heard.active(), 0u);
    heard.activated(told("Alpha"));
    const WindowHandle alpha = heard.active();
    ASSERT_NE(alpha, 0u);
    heard.deactivated(address_of("Alpha"));

    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    heard.activated(told("Beta", static_cast<std::uint32_t>(ended)));
    EXPECT_EQ(heard.active(), 0u);  // its process has ended
    EXPECT_FALSE(heard.window(alpha + 1));

    // Told again without a process: it keeps the one heard before, and its handle.
    heard.activated(told("Alpha", std::nullopt));
    EXPECT_EQ(heard.active(), alpha);
    EXPECT_EQ(heard.window(alpha)->pid, kThisProcess);
    heard.activated(told("Gamma"));
    const auto listed = heard.listed();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(heard.window(listed[0].window)->title, "Gamma");
    EXPECT_EQ(listed[1].window, alpha);
    EXPECT_EQ(listed[1].pid, kThisProcess);
}

}  // namespace
}  // namespace mt::platform::linux_impl
