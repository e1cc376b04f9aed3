#pragma once
// What the program under test (mt::testing::Program, started in a folder of the test's) has
// logged so far: it logs to standard error, which the test keeps in that folder's stderr.txt.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mt::platform::linux_impl::testing {

inline std::string program_log(const std::filesystem::path& root) {
    std::ifstream in(root / "stderr.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many times `part` occurs in what the program has logged so far.
inline std::size_t program_log_count(const std::filesystem::path& root, const std::string& part) {
    const std::string log = program_log(root);
    std::size_t count = 0;
    for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++count;
    return count;
}

}  // namespace mt::platform::linux_impl::testing
