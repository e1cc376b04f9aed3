/*
 * Checks that writing a private or secret file fills a free name or replaces a regular file, and
 * leaves pipes, sockets, folders, links and device nodes as they were. A helper builds such
 * entries in a temporary folder and pairs each path with a check of its own state; the tests hand
 * the paths to the writers or to the opener. The helper also opens a socket and passes its
 * descriptor out, so the test that called it has to close it. Paths that are refused for their
 * text alone, relative ones and those holding a NUL, have their own test.
 */
#include "platform/posix/regular_file.h"
#include "platform/posix/secret_files.h"
#include "temp_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a caller that expects text fails its
// comparison.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

// A unix socket bound at `path`; its descriptor stays open for the test.
int bound_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array and snprintf cuts what does not fit, so the temporary
    // folder's path has to be short.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

struct Place {
    std::string what;
    fs::path path;
    std::function<bool()> untouched;  // what stood there is still there, as it was
};

// Every kind of entry a page-named path may point at that a write must leave alone, each set up
// in the folder.
std::vector<Place> places_not_to_replace(const fs::path& folder, int& socket_fd) {
    std::vector<Place> places;
    // Path and type are captured by value because the check runs after this function has returned.
    // symlink_status does not follow links, so an entry swapped for a link would be noticed.
    const auto kind_kept = [](fs::path path, fs::file_type type) {
        return [path, type] { return fs::symlink_status(path).type() == type; };
    };
    const auto fifo = folder / "pipe";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    places.push_back({"FIFO", fifo, kind_kept(fifo, fs::file_type::fifo)});
    const auto device = folder / "null";
    // A copy of the null device, made only where the system lets this process make one (as root).
    if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        places.push_back({"device node", device, kind_kept(device, fs::file_type::character)});
    }
    const auto socket = folder / "socket";
    socket_fd = bound_socket(socket);
    places.push_back({"socket", socket, kind_kept(socket, fs::file_type::socket)});
    const auto sub = folder / "folder";
    fs::create_directory(sub);
    places.push_back({"folder", sub, kind_kept(sub, fs::file_type::directory)});
    const auto target = folder / "target.txt";
    // The temporary stream closes at the end of the statement, so the four bytes are in the file
    // before a test reads them.
    std::ofstream(target) << "kept";
    const auto link = folder / "link";
    fs::create_symlink(target, link);
    // A write could replace the link or pass through it into the target; the check covers both.
    places.push_back({"link", link, [link, target] {
                          return fs::is_symlink(link) && text_of(target) == "kept";
                      }});
    const auto dangling = folder / "dangling";
    fs::create_symlink(folder / "nowhere", dangling);
    // A write that followed this link would create `nowhere`, so its absence is checked too.
    places.push_back({"dangling link", dangling, [dangling, folder] {
                          return fs::is_symlink(dangling) && !fs::exists(folder / "nowhere");
                      }});
    return places;
}

TEST(PrivateFileGuard, ReplacesOnlyARegularFileOrNothing) {
    test::TempFolder folder;
    int socket_fd = -1;
    const auto places = places_not_to_replace(folder.path(), socket_fd);
    for (const auto& place : places) {
        const auto whole = replace_private_file(place.path, "export");
        ASSERT_FALSE(whole) << place.what;
        EXPECT_EQ(whole.error(), kNotAFileToReplace) << place.what;
        const auto pieces = replace_private_file_from(
            place.path, [](const TextSink& sink) { sink("export"); });
        EXPECT_FALSE(pieces) << place.what;
        EXPECT_FALSE(replace_secret_file(place.path, "key")) << place.what;
        EXPECT_FALSE(create_secret_file_once(place.path, "key")) << place.what;
        // Runs after all four attempts, so damage done by any of them shows here.
        EXPECT_TRUE(place.untouched()) << place.what;
    }
    ::close(socket_fd);
    // Nothing was left beside them either.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(temporary_file_writer(entry.path().filename().string()))
            << entry.path();
    }

    const auto file = folder.path() / "state.json";
    // The first call finds no entry and creates the file; the second replaces a regular file.
    ASSERT_TRUE(replace_private_file(file, "new"));
    ASSERT_TRUE(replace_private_file(file, "newer"));
    EXPECT_EQ(text_of(file), "newer");
}

TEST(PrivateFileGuard, RefusesRelativePathsAndNamesWithANul) {
    test::TempFolder folder;
    const auto cut = folder.path() / "a";
    // The length 2 keeps the NUL and the b. Without it the literal would end at the NUL and the
    // path would be plain `a`.
    const std::string with_nul = cut.string() + std::string("\0b", 2);
    struct Case {
        fs::path path;
        std::string_view answer;
    };
    const Case cases[] = {
        {"../../../../../../etc/passwd", kPathNotAbsolute},
        {"export.lwb", kPathNotAbsolute},
        {fs::path(with_nul), kPathHoldsNul},
    };
    for (const auto& c : cases) {
        const auto written = replace_private_file(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error(), c.answer) << c.path;
        EXPECT_FALSE(replace_secret_file(c.path, "x")) << c.path;
    }
    // System calls read a path up to its first NUL, so a writer that let this one through would
    // have created `a`.
    EXPECT_FALSE(fs::exists(cut)) << "the name was cut at its NUL and written";
}

TEST(RegularFileOpen, AnswersAtOnceForWhatIsNotAFile) {
    test::TempFolder folder;
    int socket_fd = -1;
    const auto places = places_not_to_replace(folder.path(), socket_fd);
    // Taken after the entries are set up, so their creation does not count towards the limit.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& place : places) {
        if (place.what == "link") continue;  // a link to a file is opened as that file
        const auto opened = open_regular_file(place.path);
        EXPECT_FALSE(opened) << place.what;
    }
    ::close(socket_fd);
    // A pipe without a writer would otherwise hold the reader for good.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const auto opened = open_regular_file(folder.path() / "target.txt");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size, 4u);
}

}  // namespace
}  // namespace mt::platform
