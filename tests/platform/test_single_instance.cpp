#include "platform/linux/system/single_instance.h"
#include "platform/sim/single_instance.h"
#include "support/wait_limits.h"
#include "temp_folder.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mt::platform {
namespace {

constexpr const char* kFolderVariable = "MT_SINGLE_INSTANCE_TEST_FOLDER";
constexpr const char* kIdentifier = "com.marrowtindle.test";
constexpr int kBecameSecond = 10;
constexpr int kBecameFirst = 11;
constexpr int kFailed = 12;
constexpr int kWrongAnswer = 13;
// What the first copy answers every start in these tests.
constexpr const char* kAnswer = "Main window: http://127.0.0.1:1/#token=t\n";

// The other copy: this test binary started again with only this test selected.
TEST(SingleInstanceChild, ClaimsAndReportsItsRole) {
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the second copy of another test";
    linux_impl::LinuxSingleInstance instance(std::filesystem::path{folder});
    SecondInstance self{{"/opt/mt/marrowtindle", "--autostart", "two words"}, "/home/ada/work"};
    auto role = instance.claim(kIdentifier, self, [](const SecondInstance&) { return ""; });
    if (!role) std::_Exit(kFailed);
    if (*role == InstanceRole::First) std::_Exit(kBecameFirst);
    std::_Exit(instance.first_copy_answer() == kAnswer ? kBecameSecond : kWrongAnswer);
}

int run_second_copy(const std::filesystem::path& folder) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SingleInstanceChild.ClaimsAndReportsItsRole";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(kFolderVariable) + "=" + folder.string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Received {
  public:
    std::string add(const SecondInstance& s) {
        std::lock_guard lock(mutex_);
        starts_.push_back(s);
        changed_.notify_all();
        return kAnswer;
    }
    std::vector<SecondInstance> wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, mt::testing::kEventLimit, [&] { return starts_.size() >= n; });
        return starts_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecondInstance> starts_;
};

TEST(LinuxSingleInstance, ASecondProcessHandsItsArgumentsToTheFirstAndEnds) {
    test::TempFolder folder;
    Received received;
    linux_impl::LinuxSingleInstance first(folder.path());
    auto role = first.claim(kIdentifier, {{"first"}, "/"},
                            [&](const SecondInstance& s) { return received.add(s); });
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(*role, InstanceRole::First);

    EXPECT_EQ(run_second_copy(folder.path()), kBecameSecond);
    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments,
              (std::vector<std::string>{"/opt/mt/marrowtindle", "--autostart", "two words"}));
    EXPECT_EQ(starts[0].working_folder, "/home/ada/work");

    // Once the first copy is gone, the next start is a first copy again.
    first.release();
    EXPECT_EQ(run_second_copy(folder.path()), kBecameFirst);
}

TEST(LinuxSingleInstance, ASocketLeftByADeadCopyDoesNotStopTheNextStart) {
    test::TempFolder folder;
    std::ofstream(folder.path() / (std::string(kIdentifier) + ".sock")) << "stale";
    linux_impl::LinuxSingleInstance instance(folder.path());
    auto role = instance.claim(kIdentifier, {{"x"}, "/"}, [](const SecondInstance&) { return ""; });
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(*role, InstanceRole::First);
}

TEST(LinuxSingleInstance, AnUnreadableMessageIsDroppedAndTheFirstCopyKeepsListening) {
    test::TempFolder folder;
    Received received;
    linux_impl::LinuxSingleInstance first(folder.path());
    ASSERT_TRUE(first.claim(kIdentifier, {{"first"}, "/"},
                            [&](const SecondInstance& s) { return received.add(s); }));
    // A peer that sends garbage, then a proper second start.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        auto path = (folder.path() / (std::string(kIdentifier) + ".sock")).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const char garbage[] = "{\"arguments\": 5}";
        ASSERT_GT(::write(fd, garbage, sizeof garbage - 1), 0);
        ::shutdown(fd, SHUT_WR);
        char byte;
        (void)::read(fd, &byte, 1);
        ::close(fd);
    }
    EXPECT_EQ(run_second_copy(folder.path()), kBecameSecond);
    auto starts = received.wait_for(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments.size(), 3u);
}

TEST(SimSingleInstance, TheSecondClaimReachesTheFirstHandler) {
    sim::SimSingleInstance first;
    sim::SimSingleInstance second;
    std::vector<std::string> seen;
    ASSERT_EQ(first.claim("id", {{"a"}, "/"},
                          [&](const SecondInstance& s) {
                              seen = s.arguments;
                              return std::string(kAnswer);
                          }),
              InstanceRole::First);
    ASSERT_EQ(second.claim("id", {{"b", "--autostart"}, "/"}, nullptr), InstanceRole::Second);
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "--autostart"}));
    EXPECT_EQ(second.first_copy_answer(), kAnswer);
    first.release();
    EXPECT_EQ(second.claim("id", {{"b"}, "/"}, nullptr), InstanceRole::First);
}

}  // namespace
}  // namespace mt::platform
