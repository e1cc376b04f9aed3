#include "platform/web/refusal_log.h"

namespace mt::platform::web {

std::optional<std::uint64_t> RefusalLog::record(std::string_view client_address,
                                                Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = clients_.find(client_address);
    if (found == clients_.end()) {
        clients_.emplace(std::string(client_address), Client{now, 0});
        return 1;
    }
    Client& client = found->second;
    ++client.unlogged;
    if (now - client.last_line < kInterval) return std::nullopt;
    const std::uint64_t covered = client.unlogged;
    client.last_line = now;
    client.unlogged = 0;
    return covered;
}

}  // namespace mt::platform::web
