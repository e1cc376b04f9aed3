#include "platform/posix/file_faults.h"
#include "platform/posix/whole_file.h"
#include "temp_folder.h"

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

namespace mt::platform {
namespace {

TEST(WholeFile, ReadsEveryByteAndTellsAMissingFileFromAnUnreadableOne) {
    test::TempFolder folder;
    // Longer than one read, with a NUL and bytes that are not UTF-8.
    std::string bytes(70'000, 'x');
    bytes[10] = '\0';
    bytes[69'999] = '\xFF';
    std::ofstream(folder.path() / "data", std::ios::binary) << bytes;
    std::ofstream(folder.path() / "empty", std::ios::binary).flush();

    EXPECT_EQ(read_whole_file(folder.path() / "data"), bytes);
    EXPECT_EQ(read_whole_file(folder.path() / "empty"), std::string());
    EXPECT_EQ(read_whole_file(folder.path() / "absent").error(), FileReadFault::Missing);
    EXPECT_EQ(read_whole_file(folder.path()).error(), FileReadFault::Unreadable);

    set_file_fault(FileFault{FileStep::Read, EIO});
    EXPECT_EQ(read_whole_file(folder.path() / "data").error(), FileReadFault::Unreadable);
    set_file_fault(std::nullopt);
    EXPECT_EQ(read_whole_file(folder.path() / "data"), bytes);
}

}  // namespace
}  // namespace mt::platform
