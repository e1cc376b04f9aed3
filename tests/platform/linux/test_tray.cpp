// The tray's plain-data menu becomes the GTK menu the tray host is offered, rebuilt whole on each
// change; a desktop without a tray host gets one log line, and the program goes on.

#include "desktop_session.h"

#include "platform/linux/dbus/appindicator_tray.h"
#include "platform/linux/gtk/gtk_tray_menu.h"
#include "platform/posix/exit_removals.h"
#include "support/error_text.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

class Tray : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    }
};

std::vector<GtkWidget*> children(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// One line per entry: its kind, label, and state; a submenu's entries follow it, indented.
void describe(GtkWidget* menu, const std::string& indent, std::vector<std::string>& out) {
    for (GtkWidget* item : children(menu)) {
        std::string line = indent;
        const bool enabled = gtk_widget_get_sensitive(item);
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            out.push_back(line + "---");
            continue;
        }
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        line += label != nullptr ? label : "";
        if (GTK_IS_CHECK_MENU_ITEM(item)) {
            line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? " [x]" : " [ ]";
        }
        if (!enabled) line += " (disabled)";
        out.push_back(line);
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            describe(sub, indent + "  ", out);
        }
    }
}

std::vector<std::string> describe(GtkWidget* menu) {
    std::vector<std::string> out;
    describe(menu, "", out);
    return out;
}

// The item whose label is `label`, at any depth.
GtkWidget* find_item(GtkWidget* menu, const std::string& label) {
    for (GtkWidget* item : children(menu)) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        if (text != nullptr && label == text) return item;
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            if (GtkWidget* found = find_item(sub, label)) return found;
        }
    }
    return nullptr;
}

TrayMenu sample_menu() {
    TrayMenu menu;
    menu.entries.push_back(TrayMenuItem{"show", "Show Marrowtindle"});
    menu.entries.push_back(TrayMenuItem{"stats", "Today: 12 words", false});
    menu.entries.push_back(TrayMenuSeparator{});
    TrayMenuSubmenu sets{"Vocabulary sets"};
    sets.entries.push_back(TrayMenuCheckItem{"set:Cardiology", "Cardiology", true, true});
    sets.entries.push_back(TrayMenuCheckItem{"set:Law", "Law", true, false});
    sets.entries.push_back(TrayMenuCheckItem{"set:Old", "Old_Set", false, true});
    menu.entries.push_back(std::move(sets));
    menu.entries.push_back(TrayMenuSubmenu{"Empty", false, {}});
    menu.entries.push_back(TrayMenuItem{"quit", "Quit"});
    return menu;
}

TEST_F(Tray, MenuMapsEveryEntryKindAndReportsTheChosenId) {
    std::vector<std::string> chosen;
    GtkWidget* menu = build_gtk_tray_menu(sample_menu(),
                                          [&](const std::string& id) { chosen.push_back(id); });
    EXPECT_EQ(describe(menu), (std::vector<std::string>{
                                  "Show Marrowtindle",
                                  "Today: 12 words (disabled)",
                                  "---",
                                  "Vocabulary sets",
                                  "  Cardiology [x]",
                                  "  Law [ ]",
                                  "  Old_Set [x] (disabled)",
                                  "Empty (disabled)",
                                  "Quit",
                              }));
    // Building the menu chose nothing, though check items were set.
    EXPECT_TRUE(chosen.empty());
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(menu, "Law")));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(menu, "Quit")));
    EXPECT_EQ(chosen, (std::vector<std::string>{"set:Law", "quit"}));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
}

IconImage small_icon() {
    IconImage icon{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0xC0)};
    return icon;
}

TEST_F(Tray, EachChangeHandsOverANewMenuAndTheHandlerFollows) {
    AppIndicatorTray tray("com.marrowtindle.test");
    std::vector<std::string> chosen;
    TrayIconSpec spec;
    spec.icon = small_icon();
    spec.menu = sample_menu();
    spec.on_menu_item = [&](const std::string& id) { chosen.push_back(id); };
    auto icon = tray.create_icon(std::move(spec));
    ASSERT_TRUE(icon) << icon.error();
    GtkWidget* first = tray.menu_widget(*icon);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(describe(first).front(), "Show Marrowtindle");

    TrayMenu changed;
    changed.entries.push_back(TrayMenuCheckItem{"auto_paste", "Auto-paste", true, true});
    ASSERT_TRUE(tray.set_menu(*icon, changed));
    GtkWidget* second = tray.menu_widget(*icon);
    EXPECT_NE(second, first);
    EXPECT_EQ(describe(second), (std::vector<std::string>{"Auto-paste [x]"}));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(second, "Auto-paste")));
    EXPECT_EQ(chosen, (std::vector<std::string>{"auto_paste"}));

    ASSERT_TRUE(tray.remove_icon(*icon));
    EXPECT_EQ(tray.menu_widget(*icon), nullptr);
    EXPECT_EQ(mt::testing::error_text(tray.set_menu(*icon, changed)), "The tray icon does not exist.");
    EXPECT_EQ(mt::testing::error_text(tray.remove_icon(*icon)), "The tray icon does not exist.");
}

// Before, every run left its "marrowtindle-tray-*" folder in the temporary folder: the exit
// runs no destructor, and a crashed run's folder stayed for good.
TEST_F(Tray, IconFoldersStayAfterExitAndCrashNoMoreButARunningCopysStays) {
    namespace fs = std::filesystem;
    mt::testing::TemporaryFolder temporary;
    const auto leftover = [&](const std::string& name, bool with_lock) {
        const fs::path folder = temporary.path() / name;
        fs::create_directories(folder);
        mt::testing::write_file(folder / "com.marrowtindle.test-1.png", "picture");
        if (with_lock) mt::testing::write_file(folder / ".lock", "");
        return folder;
    };
    const fs::path crashed = leftover("marrowtindle-tray-crashd", true);
    const fs::path running = leftover("marrowtindle-tray-runnin", true);
    const fs::path unmarked = leftover("marrowtindle-tray-making", false);
    const fs::path foreign = leftover("other-tray-crashd", true);
    // Another copy holds its folder's lock.
    const int held = ::open((running / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    std::vector<fs::path> own;
    {
        AppIndicatorTray tray("com.marrowtindle.test", temporary.path());
        TrayIconSpec spec;
        spec.icon = small_icon();
        spec.menu = sample_menu();
        ASSERT_TRUE(tray.create_icon(std::move(spec)));
        EXPECT_FALSE(fs::exists(crashed));
        for (const fs::path& kept : {running, unmarked, foreign}) EXPECT_TRUE(fs::exists(kept)) << kept;
        for (const auto& entry : fs::directory_iterator(temporary.path())) {
            if (entry.path() != running && entry.path() != unmarked && entry.path() != foreign) {
                own.push_back(entry.path());
            }
        }
        ASSERT_EQ(own.size(), 1u);
        EXPECT_TRUE(fs::exists(own[0] / "com.marrowtindle.test-1.png"));
        // The immediate exit, which runs no destructor.
        remove_registered_at_exit();
        EXPECT_FALSE(fs::exists(own[0]));
    }
    ::close(held);
    for (const fs::path& kept : {running, unmarked, foreign}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(Tray, AnIconWithoutAnImageIsRefused) {
    AppIndicatorTray tray("com.marrowtindle.test");
    TrayIconSpec spec;
    spec.icon = IconImage{4, 4, std::vector<std::uint8_t>(7, 0)};
    auto icon = tray.create_icon(std::move(spec));
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), "The tray icon's image is empty or incomplete.");
}

// The test session runs no tray host: no status notifier watcher on its bus. The library's own
// stand-in for a missing host crashed the program from one of its timers: the icons must outlive
// them.
TEST_F(Tray, WithoutATrayHostTheLogSaysSoOnceAndTheProgramRunsOn) {
    ASSERT_TRUE(missing_tray_host());
    mt::testing::TemporaryFolder root;
    mt::testing::LogCapture log{root.path() / "tray.log"};
    AppIndicatorTray tray("com.marrowtindle.test");
    for (int i = 0; i < 2; ++i) {
        TrayIconSpec request;
        request.icon = small_icon();
        request.menu = sample_menu();
        ASSERT_TRUE(tray.create_icon(std::move(request)));
    }
    EXPECT_FALSE(testing::pump_until([] { return false; }, std::chrono::milliseconds(1500)));
    const std::string said = "No tray host runs on this desktop: the tray icon is not shown.";
    EXPECT_EQ(std::ranges::count_if(log.lines(), [&](const std::string& line) {
                  return line.ends_with(said);
              }),
              1);
}

}  // namespace
}  // namespace mt::platform::linux_impl
