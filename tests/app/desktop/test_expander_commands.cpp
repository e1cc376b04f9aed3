// The system-wide expander's three commands through the command table, on the running desktop
// with its real hook thread and workers, their sleeps on the manual scheduler.

#include "app/wiring/expander_wiring.h"
#include "app/wiring/text_insertion_wiring.h"
#include "commands/command_table.h"
#include "desktop_fixture.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/foreground_windows.h"
#include "platform/sim/synthetic_input.h"
#include "services/database/database.h"
#include "base/text/utf16.h"

namespace mt::app {
namespace {

class ExpanderCommandsTest : public DesktopTest {
  public:
    ExpanderCommandsTest() {
        desktop->insertion_pacing = make_scheduler_pacing(*tasks);
        desktop->insertion = make_desktop_insertion(*desktop, *desktop->insertion_pacing);
        set_running_desktop(desktop.get());
    }
    ~ExpanderCommandsTest() override { set_running_desktop(nullptr); }

    commands::CommandResult call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        const auto* entry = commands::command_table().find(name);
        EXPECT_NE(entry, nullptr) << name;
        return entry->invoke(commands::CommandContext{&app, "main"}, std::move(args));
    }
    void open_database() {
        auto opened = services::open_database_file((temp.path() / "marrowtindle.db").string(), false);
        ASSERT_TRUE(opened) << opened.error().text();
        ASSERT_TRUE((*opened)
                        ->execute_batch("INSERT INTO expander_snippets (id, trigger, expansion, created_at) "
                                        "VALUES ('1', '/so', 'Sincerely', 'now')")
                        .has_value());
        app.state->database->with([&](std::shared_ptr<services::Database>& slot) { slot = *opened; });
    }
    platform::sim::SimDesktop& sim() { return dynamic_cast<platform::sim::SimDesktop&>(*app.platform.foreground); }
    platform::sim::SimSyntheticInput& keys() {
        return dynamic_cast<platform::sim::SimSyntheticInput&>(*app.platform.synthetic_input);
    }
};

TEST_F(ExpanderCommandsTest, TheCommandsStartExpandAndStop) {
    EXPECT_EQ(call("toggle_global_expander", {{"enabled", true}}).error(), "Database not initialized");
    EXPECT_EQ(call("is_global_expander_running").value(), false);
    EXPECT_EQ(call("refresh_global_expander").value(), nullptr);  // off: nothing is read
    open_database();
    EXPECT_EQ(call("toggle_global_expander", {{"enabled", true}}).value(), nullptr);
    EXPECT_EQ(call("is_global_expander_running").value(), true);
    EXPECT_EQ(call("refresh_global_expander").value(), nullptr);

    auto& d = sim();
    d.add_process(40, {u"C:\\Apps\\notepad.exe"});
    const auto window = d.add_window({40, 0, u"Edit"});
    d.set_field(window, u"");
    d.set_focus(d.window_thread(window).value(), window);
    d.set_foreground(window);
    dynamic_cast<platform::sim::SimClipboard&>(*app.platform.clipboard).user_copy_text(u"kept");

    keys().user_type(u"/so ");
    auto* expander = program_global_expander();
    ASSERT_NE(expander, nullptr);
    const auto done = [&] {
        return base::text::utf16::from_utf16(d.field_text(window)) == "Sincerely " &&
               !expander->state().expansion_in_progress.load();
    };
    // The worker sleeps on the scheduler: move the clock to each of its wakes in turn.
    for (int step = 0; step < 50 && !done(); ++step) {
        ASSERT_TRUE(tasks->wait_until_settled(1, done));
        if (!done()) tasks->advance_to_next_wake();
    }
    EXPECT_TRUE(done());

    EXPECT_EQ(call("toggle_global_expander", {{"enabled", false}}).value(), nullptr);
    expander->wait_for_hook_threads();
    EXPECT_EQ(call("is_global_expander_running").value(), false);
    EXPECT_EQ(call("toggle_global_expander", {{"enabled", false}}).value(), nullptr);
}

}  // namespace
}  // namespace mt::app
