#pragma once
// What the program under test (mt::testing::Program, started in a folder of the test's) has
// logged so far: it logs to standard error, which the test keeps in that folder's stderr.txt.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mt::platform::linux_impl::testing {

inline std::string program_log(const std::filesystem::path& root) {
    std::ifstream in(root / "stderr.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace mt::platform::linux_impl::testing
