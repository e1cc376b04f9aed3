#include "app/hotkeys/hotkey_markers.h"
#include "desktop_test_support.h"
#include "platform/posix/file_faults.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace mt::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "MT_TEST_MARKER_CHILD";

// A child run of this test binary writes one marker through the heartbeat's own code and ends
// before any test runs. Its argument: folder, product, shortcut and heartbeat, split by '\n'.
[[maybe_unused]] const bool kChildRan = [] {
    const char* child_text = std::getenv(kChildVariable);
    if (!child_text) return false;
    std::vector<std::string> parts;
    std::string s = child_text;
    for (std::size_t start = 0;;) {
        auto end = s.find('\n', start);
        parts.push_back(s.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (parts.size() != 4) std::_Exit(2);
    const std::uint64_t heartbeat = std::stoull(parts[3]);
    HeartbeatSource source{[dir = fs::path(parts[0])] { return std::optional<fs::path>(dir); },
                           [shortcut = parts[2]] { return shortcut; },
                           [heartbeat] { return heartbeat; }, static_cast<std::uint32_t>(getpid()),
                           parts[1]};
    write_heartbeat_once(source);
    std::_Exit(0);
}();

// Starts a child that writes its marker, waits for it and returns its process id.
pid_t write_marker_in_child(const fs::path& dir, const std::string& product,
                            const std::string& shortcut, std::uint64_t heartbeat) {
    std::string variable = std::string(kChildVariable) + "=" + dir.string() + "\n" + product +
                           "\n" + shortcut + "\n" + std::to_string(heartbeat);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return pid;
}

constexpr std::uint64_t kNow = 1'700'000'000;

TEST(HotkeyMarkers, ListsLiveOthersWithTheSameChordAndDeletesStaleOnes) {
    TempDir temp;
    const fs::path dir = hotkey_marker_dir_in(temp.path());
    const pid_t live =
        write_marker_in_child(dir, "Marrowtindle Legal", "Ctrl+Shift+Space", kNow - 20);
    const pid_t late =
        write_marker_in_child(dir, "Marrowtindle Finance", "ctrl+shift+space", kNow - 21);
    const pid_t old =
        write_marker_in_child(dir, "Marrowtindle Insurance", "Ctrl+Shift+Space", kNow - 120);
    const pid_t stale = write_marker_in_child(dir, "Marrowtindle", "Ctrl+Shift+Space", kNow - 121);
    const pid_t future =
        write_marker_in_child(dir, "Marrowtindle Beta", "Shift + Ctrl + SPACEBAR", kNow + 30);
    const pid_t other_chord =
        write_marker_in_child(dir, "Marrowtindle Other", "Ctrl+Alt+Space", kNow);
    const pid_t same_product =
        write_marker_in_child(dir, "Marrowtindle Legal", "CmdOrCtrl+Shift+Space", kNow - 1);
    ASSERT_GT(same_product, 0);

    // The reader is this process, with its own marker carrying the same chord.
    const auto own_pid = static_cast<std::uint32_t>(getpid());
    ASSERT_TRUE(write_hotkey_marker(
        dir, {own_pid, "Marrowtindle Healthcare", "CommandOrControl+Shift+Space", kNow}));
    auto conflicts =
        find_hotkey_conflicts(dir, own_pid, "CommandOrControl+Shift+Space", [] { return kNow; });
    EXPECT_EQ(conflicts, (std::vector<std::string>{"Marrowtindle Beta", "Marrowtindle Legal"}));

    auto exists = [&](pid_t pid) {
        return fs::exists(marker_file_in(dir, static_cast<std::uint32_t>(pid)));
    };
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(late));    // not live any more, but kept
    EXPECT_TRUE(exists(old));     // 120 s: kept
    EXPECT_FALSE(exists(stale));  // 121 s: deleted by the reader
    EXPECT_TRUE(exists(future));
    EXPECT_TRUE(exists(other_chord));
    EXPECT_TRUE(fs::exists(marker_file_in(dir, own_pid)));
}

TEST(HotkeyMarkers, SkipsWhatIsNotAMarker) {
    TempDir temp;
    const fs::path dir = hotkey_marker_dir_in(temp.path());
    EXPECT_TRUE(find_hotkey_conflicts(dir, 1, "Ctrl+Shift+Space", [] { return kNow; }).empty());

    const std::string good = marker_json({42, "Other", "Ctrl+Shift+Space", kNow});
    write_file(dir / "notes.txt", good);
    write_file(dir / "4242.tmp", good);
    write_file(dir / ".json", good);
    write_file(dir / "4242.JSON", good);
    write_file(dir / "broken.json", "{\"pid\":1,");
    write_file(dir / "stale-broken.json",
               "{\"pid\":1,\"product\":\"X\",\"hotkey\":\"Ctrl+Shift+Space\"}");
    // A folder with a marker's name made the reader throw out of the scan.
    fs::create_directory(dir / "4343.json");
    EXPECT_TRUE(find_hotkey_conflicts(dir, 1, "Ctrl+Shift+Space", [] { return kNow; }).empty());
    EXPECT_TRUE(fs::exists(dir / "broken.json"));
    EXPECT_TRUE(fs::exists(dir / "stale-broken.json"));
    EXPECT_TRUE(fs::is_directory(dir / "4343.json"));

    write_file(dir / "42.json", good);
    EXPECT_EQ(find_hotkey_conflicts(dir, 1, "Ctrl+Shift+Space", [] { return kNow; }),
              std::vector<std::string>{"Other"});
}

TEST(HotkeyMarkers, ReadsMarkersStrictly) {
    EXPECT_EQ(
        marker_json({4242, "Marrowtindle", "CommandOrControl+Shift+Space", 17}),
        R"({"pid":4242,"product":"Marrowtindle","hotkey":"CommandOrControl+Shift+Space","heartbeat":17})");
    EXPECT_EQ(parse_marker(R"( {"heartbeat":5,"hotkey":"h","extra":[1],"product":"p","pid":7} )"),
              (HotkeyMarker{7, "p", "h", 5}));
    const char* refused[] = {
        R"({"pid":7,"product":"p","hotkey":"h"})",
        R"({"pid":7,"pid":8,"product":"p","hotkey":"h","heartbeat":5})",
        R"({"pid":-7,"product":"p","hotkey":"h","heartbeat":5})",
        R"({"pid":4294967296,"product":"p","hotkey":"h","heartbeat":5})",
        R"({"pid":7,"product":3,"hotkey":"h","heartbeat":5})",
        R"({"pid":7,"product":"p","hotkey":"h","heartbeat":5.5})",
        R"({"pid":7,"product":"p","hotkey":"h","heartbeat":5} x)",
        R"([7,"p","h",5])",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_marker(text)) << text;
}

TEST(HotkeyMarkers, NormalizesShortcutsForComparison) {
    struct Case {
        const char* text;
        const char* normal;
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+Space", "ctrl+shift+space"},
        {"Shift + Ctrl + SPACEBAR", "ctrl+shift+space"},
        {"ctrl+shift+space", "ctrl+shift+space"},
        {"Win+Alt+K", "alt+super+k"},
        {"Ctrl+Control+Hyper+K", "ctrl+k"},
        {"Ctrl++K", "ctrl+k"},
        {"Option+Meta+Cmd+Return", "alt+super+return"},
        {"", ""},
        {" + + ", ""},
        {"K", "k"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_shortcut(c.text), c.normal) << c.text;
}

TEST(HotkeyMarkers, HeartbeatPublishesTheCurrentShortcut) {
    TempDir temp;
    const fs::path dir = hotkey_marker_dir_in(temp.path());
    std::string shortcut = "CommandOrControl+Shift+Space";
    HeartbeatSource source{[&] { return std::optional<fs::path>(dir); }, [&] { return shortcut; },
                           [] { return kNow; }, 4242, "Marrowtindle"};
    write_heartbeat_once(source);
    shortcut = "Ctrl+Alt+D";
    write_heartbeat_once(source);
    EXPECT_EQ(parse_marker(read_file(dir / "4242.json"))->hotkey, "Ctrl+Alt+D");
    EXPECT_EQ(testing::names_in(dir), std::vector<std::string>{"4242.json"});

    // A beat every few seconds does not wait for the drive: a failing sync does not stop it.
    shortcut = "Ctrl+Alt+E";
    platform::set_file_fault(platform::FileFault{platform::FileStep::Sync, EIO});
    write_heartbeat_once(source);
    platform::set_file_fault(std::nullopt);
    EXPECT_EQ(parse_marker(read_file(dir / "4242.json"))->hotkey, "Ctrl+Alt+E");

    // Without a folder nothing is written and nothing fails.
    source.marker_dir = [] { return std::optional<fs::path>(); };
    write_heartbeat_once(source);
}

}  // namespace
}  // namespace mt::app
