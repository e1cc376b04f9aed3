// The process behind an application id, where several run the same program: the one on the
// program's own compositor is named before one started later for another session.

#include "platform/linux/system/process_facts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

// A program of a name no other process has, idle until ended.
class IdleProgram {
  public:
    IdleProgram(const std::filesystem::path& program, const std::string& wayland_display) {
        std::string display = "WAYLAND_DISPLAY=" + wayland_display;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string runtime_dir = std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : "");
        char* const environment[] = {display.data(), runtime_dir.data(), nullptr};
        std::string path = program.string();
        std::string seconds = "60";
        char* const arguments[] = {path.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, arguments, environment) != 0) {
            pid_ = -1;
        }
    }
    ~IdleProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    IdleProgram(const IdleProgram&) = delete;
    IdleProgram& operator=(const IdleProgram&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

TEST(ProcessOfApplication, NamesTheOneOnTheProgramsOwnCompositorFirst) {
    const char* own = std::getenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(own != nullptr && *own != '\0');
    // Of this test's own name: runs of it beside each other each have their own.
    const std::string name = "idle-notes-editor-" + std::to_string(getpid());
    const auto program = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::copy_file("/usr/bin/sleep", program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    IdleProgram here(program, own);
    ASSERT_GT(here.pid(), 0);
    IdleProgram elsewhere(program, "wayland-of-another-session");
    ASSERT_GT(elsewhere.pid(), 0);
    // posix_spawn answers once the child runs the program, so both are listed by their name.
    EXPECT_EQ(process_of_application("org.example." + name),
              std::optional<std::uint32_t>(here.pid()));
    std::filesystem::remove(program);
}

// An application id that is no program's name ("org.example.Editor" for a program of another
// name) was named no process: the desktop entry whose StartupWMClass it is names the program.
TEST(ProcessOfApplication, NamesTheProgramOfTheDesktopEntryOfTheId) {
    const char* own = std::getenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(own != nullptr && *own != '\0');
    const std::string name = "idle-editor-" + std::to_string(getpid());
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("entries-" + name);
    std::filesystem::create_directories(folder / "applications");
    const auto program = folder / name;
    std::filesystem::copy_file("/usr/bin/sleep", program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::ofstream(folder / "applications" / "editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=env LANG=C \"" << program.string()
        << "\" %F\nStartupWMClass=Org.Example.Editor-" << getpid() << "\n";
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string saved_home = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);

    IdleProgram editor(program, own);
    ASSERT_GT(editor.pid(), 0);
    EXPECT_EQ(process_of_application("org.example.editor-" + std::to_string(getpid())),
              std::optional<std::uint32_t>(editor.pid()));
    if (saved != nullptr) {
        ::setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mt::platform::linux_impl
