#include "platform/linux/system/known_folders.h"
#include "platform/sim/known_folders.h"
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
  public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LinuxKnownFolders, BaseFoldersFollowXdgVariablesAndIgnoreRelativeOnes) {
    Environment env;
    linux_impl::LinuxKnownFolders folders;
    env.set("HOME", "/home/ada");
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(folders.roaming_app_data().value(), "/home/ada/.local/share");
    EXPECT_EQ(folders.local_app_data().value(), "/home/ada/.local/state");
    env.set("XDG_DATA_HOME", "/data/share");
    env.set("XDG_STATE_HOME", "/data/state");
    EXPECT_EQ(folders.roaming_app_data().value(), "/data/share");
    EXPECT_EQ(folders.local_app_data().value(), "/data/state");
    env.set("XDG_DATA_HOME", "relative/share");
    EXPECT_EQ(folders.roaming_app_data().value(), "/home/ada/.local/share");
    env.set("XDG_STATE_HOME", "");
    EXPECT_EQ(folders.local_app_data().value(), "/home/ada/.local/state");
}

TEST(LinuxKnownFolders, TemporaryFolderPrefersTempThenTmpdir) {
    Environment env;
    linux_impl::LinuxKnownFolders folders;
    env.set("TEMP", "/t/temp");
    env.set("TMPDIR", "/t/tmpdir");
    EXPECT_EQ(folders.temp(), "/t/temp");
    env.set("TEMP", std::nullopt);
    EXPECT_EQ(folders.temp(), "/t/tmpdir");
    env.set("TMPDIR", std::nullopt);
    EXPECT_EQ(folders.temp(), "/tmp");
}

TEST(LinuxKnownFolders, UserFoldersComeFromUserDirsFileElseHomeDefaults) {
    Environment env;
    test::TempFolder config;
    env.set("HOME", "/home/ada");
    env.set("XDG_CONFIG_HOME", config.path().string());
    linux_impl::LinuxKnownFolders folders;
    EXPECT_EQ(folders.documents().value(), "/home/ada/Documents");
    EXPECT_EQ(folders.desktop().value(), "/home/ada/Desktop");
    EXPECT_EQ(folders.downloads().value(), "/home/ada/Downloads");

    std::ofstream(config.path() / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        << "XDG_DOCUMENTS_DIR=\"/srv/docs with space\"\n"
        << "XDG_DOWNLOAD_DIR=relative\n"            // not quoted: ignored
        << "  XDG_DOWNLOAD_DIR=\"$HOME/T\\\"x\"\n"  // an escaped quote
        << "XDG_DOCUMENTS_DIR_OLD=\"/nope\"\n";
    EXPECT_EQ(folders.desktop().value(), "/home/ada/Bureau");
    EXPECT_EQ(folders.documents().value(), "/srv/docs with space");
    EXPECT_EQ(folders.downloads().value(), "/home/ada/T\"x");
}

TEST(SimKnownFolders, EveryFolderLiesUnderTheRoot) {
    sim::SimKnownFolders folders("/sim");
    EXPECT_EQ(folders.roaming_app_data().value(), "/sim/roaming");
    EXPECT_EQ(folders.local_app_data().value(), "/sim/local");
    EXPECT_EQ(folders.downloads().value(), "/sim/Downloads");
    EXPECT_EQ(folders.temp(), "/sim/temp");
}

}  // namespace
}  // namespace mt::platform
