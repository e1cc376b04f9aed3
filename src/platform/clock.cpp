#include "platform/clock.h"

namespace mt::platform {
namespace {

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point system_now() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

namespace {

template <class Unit>
std::uint64_t since_1970(const Clock& clock) {
    const auto count = std::chrono::floor<Unit>(clock.system_now().time_since_epoch()).count();
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

}  // namespace

std::uint64_t unix_seconds(const Clock& clock) { return since_1970<std::chrono::seconds>(clock); }

std::uint64_t unix_milliseconds(const Clock& clock) { return since_1970<std::chrono::milliseconds>(clock); }

std::uint64_t system_unix_seconds() {
    static const SystemClock clock;
    return unix_seconds(clock);
}

}  // namespace mt::platform
