#include "platform/linux/system/autostart.h"
#include "support/test_files.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LinuxAutostart, EnablingWritesAnEntryThatStartsTheProgramWithAutostart) {
    test::TempFolder folder;
    linux_impl::LinuxAutostart autostart("com.marrowtindle.healthcare", "Marrowtindle Healthcare",
                                         "/opt/Marrow $HOME/bin\"x/marrowtindle",
                                         folder.path() / "autostart");
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    auto path = folder.path() / "autostart" / "com.marrowtindle.healthcare.desktop";
    auto entry = read_file(path);
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Marrowtindle Healthcare\n"),
              std::string::npos)
        << entry;
    // The path is quoted so that no shell or launcher splits or expands it.
    EXPECT_NE(entry.find("Exec=\"/opt/Marrow \\\\$HOME/bin\\\\\"x/marrowtindle\" --autostart\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(autostart.is_enabled().value(), true);
    EXPECT_EQ(mt::testing::names_in(path.parent_path()),
              std::vector<std::string>{"com.marrowtindle.healthcare.desktop"});

    // Switched off in the desktop's settings: the entry stays but does not count.
    std::ofstream(path, std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());  // rewritten whole
    EXPECT_EQ(autostart.is_enabled().value(), true);

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(autostart.is_enabled().value(), false);
    EXPECT_TRUE(autostart.disable());  // nothing to remove is fine
}

TEST(LinuxAutostart, TheEntryLivesInTheXdgConfigFolder) {
    test::TempFolder folder;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    linux_impl::LinuxAutostart autostart("com.marrowtindle.healthcare", "M", "/bin/true");
    EXPECT_EQ(autostart.entry_path().value(),
              folder.path() / "autostart" / "com.marrowtindle.healthcare.desktop");
    EXPECT_TRUE(autostart.enable());
    EXPECT_TRUE(std::filesystem::exists(autostart.entry_path().value()));
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(LinuxAutostart, AFolderThatCannotBeMadeIsAnError) {
    test::TempFolder folder;
    std::ofstream(folder.path() / "file") << "x";
    linux_impl::LinuxAutostart autostart("id", "M", "/bin/true",
                                         folder.path() / "file" / "autostart");
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("Could not create"), std::string::npos) << enabled.error();
}

}  // namespace
}  // namespace mt::platform
