#include "services/session/running_edition.h"

#include "base/text/utf8_text.h"
#include "services/support/edition_label.h"

#include <atomic>
#include <cstring>

namespace mt::services {

namespace {

// A fixed array rather than a string, so that the panic handler can read it.
char g_edition[kMaxEditionBytes];
std::atomic<std::size_t> g_edition_size{0};
std::atomic<bool> g_edition_claimed{false};
std::atomic<bool> g_edition_ready{false};

}  // namespace

void set_running_edition(std::string_view edition) noexcept {
    if (edition.empty() || g_edition_claimed.exchange(true)) return;
    const std::string_view kept = base::truncate_bytes(edition, kMaxEditionBytes);
    std::memcpy(g_edition, kept.data(), kept.size());
    g_edition_size.store(kept.size());
    g_edition_ready.store(true);
}

std::string_view running_edition() noexcept {
    if (!g_edition_ready.load()) return services::kGeneralEdition;
    return {g_edition, g_edition_size.load()};
}

}  // namespace mt::services
