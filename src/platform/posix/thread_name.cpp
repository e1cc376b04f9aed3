/*
 * Stores the calling thread's name in thread-local memory and hands a shorter cut of it to the
 * system. Each thread reads and writes its own copy, so no lock is needed.
 */
#include "platform/posix/thread_name.h"

#include "base/text/utf8_text.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace mt::platform {

namespace {

// Plain character arrays: no constructor runs, so reading them is safe in a signal handler.
thread_local char t_thread_name[kMaxThreadNameBytes + 1];
thread_local std::size_t t_thread_name_size;

constexpr std::size_t kSystemThreadNameBytes = 15;

}  // namespace

void set_current_thread_name(std::string_view name) noexcept {
    const std::string_view full = base::truncate_bytes(name, kMaxThreadNameBytes);
    std::memcpy(t_thread_name, full.data(), full.size());
    t_thread_name[full.size()] = '\0';
    t_thread_name_size = full.size();

    // pthread_setname_np refuses a name over 15 bytes instead of cutting it, so the cut is made
    // here.
    const std::string_view system = base::truncate_bytes(full, kSystemThreadNameBytes);
    char system_name[kSystemThreadNameBytes + 1] = {};
    std::memcpy(system_name, system.data(), system.size());
    pthread_setname_np(pthread_self(), system_name);
}

std::string_view current_thread_name() noexcept { return {t_thread_name, t_thread_name_size}; }

// On Linux the main thread's id equals the process id.
bool current_thread_is_main() noexcept { return gettid() == getpid(); }

}  // namespace mt::platform
