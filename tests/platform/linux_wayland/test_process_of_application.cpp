// The process behind an application id, where several run the same program: the one on the
// program's own compositor is named before one started later for another session.

#include "platform/linux/process_facts.h"

#include <cstdlib>
#include <filesystem>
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

}  // namespace
}  // namespace mt::platform::linux_impl
