#include "platform/posix/file_faults.h"

#include <atomic>

namespace mt::platform {

namespace {

// The step in the high bits, the error in the low 16; 0 for none.
std::atomic<unsigned> g_fault{0};

unsigned packed(const FileFault& fault) {
    return (static_cast<unsigned>(fault.step) + 1) << 16 | (static_cast<unsigned>(fault.error) & 0xFFFF);
}

}  // namespace

void set_file_fault(std::optional<FileFault> fault) noexcept {
    g_fault.store(fault ? packed(*fault) : 0, std::memory_order_release);
}

int injected_file_error(FileStep step) noexcept {
    const unsigned fault = g_fault.load(std::memory_order_acquire);
    if (fault == 0 || (fault >> 16) != static_cast<unsigned>(step) + 1) return 0;
    return static_cast<int>(fault & 0xFFFF);
}

}  // namespace mt::platform
