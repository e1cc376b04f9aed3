#pragma once
// Thins out the log line for a refused call. A page left open without a valid token retries
// about once a second for as long as it stays open: its first refusal is logged, then at most
// one line a minute per client address, counting the refusals since the last line.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mt::platform::web {

class RefusalLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::minutes(1);

    // How many refusals the line written now covers (1 for the first), or none when this
    // refusal is only counted.
    std::optional<std::uint64_t> record(std::string_view client_address, Clock::time_point now);

  private:
    struct Client {
        Clock::time_point last_line;
        std::uint64_t unlogged = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Client, std::less<>> clients_;
};

}  // namespace mt::platform::web
