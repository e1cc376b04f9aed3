// The microphone settings open the running desktop's own sound settings, else a general mixer,
// else whichever is installed, through the process spawn; with none a sentence says what to do.

#include "platform/linux/system/desktop_settings.h"
#include "platform/sim/processes.h"
#include "support/test_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

struct SettingsCase {
    const char* name;
    std::vector<std::string> installed;
    std::string desktop;
    std::string program;  // empty: none opens
    std::vector<std::string> arguments;
};

TEST(DesktopSettings, OpensTheDesktopsOwnSoundSettingsOrSaysWhatToDo) {
    const SettingsCase cases[] = {
        {"GNOME's own", {"pavucontrol", "gnome-control-center"}, "ubuntu:GNOME",
         "gnome-control-center", {"sound"}},
        {"KDE's own", {"gnome-control-center", "systemsettings"}, "KDE", "systemsettings",
         {"kcm_pulseaudio"}},
        {"the mixer on a desktop without its own", {"gnome-control-center", "pavucontrol"}, "XFCE",
         "pavucontrol", {"--tab=4"}},
        {"another desktop's when nothing else is there", {"gnome-control-center"}, "XFCE",
         "gnome-control-center", {"sound"}},
        {"nothing installed", {}, "GNOME", "", {}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        mt::testing::TemporaryFolder root;
        const auto bin = root.path() / "bin";
        std::filesystem::create_directories(bin);
        // A folder and a file that may not be run never count.
        std::filesystem::create_directories(root.path() / "other" / "pavucontrol");
        mt::testing::write_file(root.path() / "other" / "systemsettings", "");
        for (const std::string& program : c.installed) {
            mt::testing::write_file(bin / program, "#!/bin/sh\n");
            chmod((bin / program).c_str(), 0700);
        }
        sim::SimProcesses processes(1, "marrowtindle");
        auto settings = make_desktop_settings(
            processes, {[&] { return "::" + (root.path() / "other").string() + ":" + bin.string(); },
                        [&] { return c.desktop; }});
        auto opened = settings->open_microphone_settings();
        if (c.program.empty()) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(),
                      "This desktop has no sound settings program that Marrowtindle can open. Choose and "
                      "allow the microphone in your desktop's sound settings.");
            EXPECT_TRUE(processes.spawned().empty());
            continue;
        }
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ(processes.spawned().size(), 1u);
        EXPECT_EQ(processes.spawned()[0].program, bin / c.program);
        EXPECT_EQ(processes.spawned()[0].arguments, c.arguments);
    }
}

}  // namespace
}  // namespace mt::platform::linux_impl
