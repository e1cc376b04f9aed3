#pragma once
// A thin seam in the private-file writer and reader: tests make one step fail with a chosen
// error, as a full disk or a failing drive would. The tests run as root, where permissions
// cannot make a write fail.

#include <optional>

namespace mt::platform {

enum class FileStep { Write, Sync, Rename, Link, Read };

struct FileFault {
    FileStep step = FileStep::Write;
    int error = 0;  // an errno value
};

// Every later `step` in this process fails with the error until the fault is cleared.
void set_file_fault(std::optional<FileFault> fault) noexcept;

// The errno `step` is to fail with, or 0.
int injected_file_error(FileStep step) noexcept;

}  // namespace mt::platform
