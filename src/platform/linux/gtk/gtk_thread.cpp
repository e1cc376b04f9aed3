/*
 * Keeps the marked thread's id in an atomic, so that any thread can compare itself with it; before
 * the marking none matches.
 */
#include "platform/linux/gtk/gtk_thread.h"

#include <atomic>
#include <thread>

namespace mt::platform::linux_impl {
namespace {
std::atomic<std::thread::id> gtk_thread{};
}

void mark_gtk_thread() { gtk_thread.store(std::this_thread::get_id()); }

bool on_gtk_thread() { return gtk_thread.load() == std::this_thread::get_id(); }

}  // namespace mt::platform::linux_impl
